// The folder-dialog facility's additions to the shell's script interface: the
// page's alert box becomes the facility's native message box. confirm() stays
// the page's own: a replacement would have to answer before the box closes.
(function () {
  'use strict';
  const shell = window.__halvornShell;
  if (!shell || typeof shell.invoke !== 'function') return;
  const invoke = shell.invoke;
  Object.defineProperty(window, 'alert', {
    configurable: true,
    writable: true,
    value: function alert(text) {
      invoke('dialog|message', { message: String(text) }).catch(function () {});
    },
  });
})();
