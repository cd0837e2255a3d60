// The page's programs carry their WebAssembly inside them, as a data: URL.
// Left alone, the loader would fetch that URL, which the page's
// Content-Security-Policy refuses like any other request. Instead the code is
// decoded here, compiled once for the page (the page passes the same
// `compiled` record to every run), and instantiated afresh for every run, so
// no run sees what an earlier one left in memory.
Module['instantiateWasm'] = function (imports, receiveInstance) {
  var compiled = Module['compiled'] || {};
  if (!compiled.module) compiled.module = WebAssembly.compile(getBinary(wasmBinaryFile));
  compiled.module
    .then(function (module) {
      return WebAssembly.instantiate(module, imports).then(function (instance) {
        receiveInstance(instance, module);
      });
    })
    .catch(abort);
  return {};
};
