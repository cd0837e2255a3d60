// Emscripten's C library starts with a umask of 0777, so every file a program
// created would have no permission bits at all. A native program inherits the
// umask of whoever started it; under Node.js that is the process's own, and
// on the page, where files live only in memory, the usual 022.
Module['preRun'] = [].concat(Module['preRun'] || [], function () {
  var mask = typeof process === 'object' && typeof process.umask === 'function' ? process.umask() : 18;
  Module['_umask'](mask);
});
