// The native programs leave SIGPIPE at its default action, so a reader that
// goes away ends them quietly, the way it ends cat. Node.js ignores SIGPIPE,
// which would turn the same event into a failed write and a message. Its
// signal handling gives a signal back its default action when the last
// listener goes, so listening once and stopping again restores it.
(function () {
  var listener = function () {};
  process.on('SIGPIPE', listener);
  process.off('SIGPIPE', listener);
})();
