// The one follower of the four long operations (scan, repair, move, install).
// Each payload is one of: progress, painted at most once a frame from the latest
// payload through the operation's own `view` (its phases); an error of one item,
// counted; the final error; cancelled; or done, handed the count of failed
// items. Every end first paints what is pending, then shows itself at once.
//
// op = {
//   each(p)         optional: every payload, before anything else
//   view(p)         progress -> { top, bottom, status, detail } (each optional), or null
//   itemFailed(p)   optional: after an item's error is shown
//   failed(p)       the final payload carries an error
//   cancelledText   shown in the status line on cancel, then cancelled(p)
//   done(p, failed) the final payload of a run that ended
// }
// The end handlers may be asynchronous; the busy state ends once they have run.
// Resolves with the final payload once its handling is over.

/* global present, textOf, setStatus, setBar, setDetail, COLOR */

function paintView(view) {
  if (view.top !== undefined) setBar('top', view.top);
  if (view.bottom !== undefined) setBar('bottom', view.bottom);
  if (view.status !== undefined) setStatus(view.status, COLOR.accent);
  if (view.detail !== undefined) setDetail(view.detail);
}

async function followOperation(page, start, op) {
  let failed = 0;
  let handling = Promise.resolve();

  async function handle(p) {
    if (op.each) op.each(p);
    if (!present(p.error) && !present(p.cancelled) && !present(p.done)) {
      const view = op.view(p);
      if (view) page.painter.later(() => paintView(view));
      return;
    }
    page.painter.now();
    if (present(p.error)) {
      setStatus(textOf(p.error), COLOR.danger);
      if (p.done !== true) {
        failed += 1;
        if (op.itemFailed) op.itemFailed(p);
        return;
      }
      await op.failed(p);
    } else if (present(p.cancelled)) {
      setStatus(op.cancelledText, COLOR.dim);
      await op.cancelled(p);
    } else {
      await op.done(p, failed);
    }
    page.state.setBusy(false);
  }

  const final = await start((p) => {
    handling = handle(p);
  });
  await handling;
  return final;
}
