// The link-opening facility's additions: a link that opens in a new window and
// points to the web, a mail address or a telephone number is handed to the
// system's default handler instead of the web view.
(function () {
  'use strict';
  const shell = window.__halvornShell;
  if (!shell || typeof shell.invoke !== 'function') return;
  const invoke = shell.invoke;
  const schemes = ['http://', 'https://', 'mailto:', 'tel:'];

  function onClick(event) {
    const start = event.target;
    if (!(start instanceof Element)) return;
    const link = start.closest('a');
    if (!link) return;
    if (!link.getAttribute('href') || link.target !== '_blank') return;
    const href = link.href;
    if (typeof href !== 'string') return;
    if (
      !schemes.some(function (s) {
        return href.startsWith(s);
      })
    )
      return;
    event.preventDefault();
    event.stopImmediatePropagation();
    invoke('opener|open', { path: href }).catch(function () {});
  }

  function install() {
    document.addEventListener('click', onClick, true);
  }
  if (document.readyState === 'complete') install();
  else window.addEventListener('load', install, { once: true });
})();
