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
//
// `from` is where a run this page did not start stands (see adoptRunning): the
// items that failed so far and the latest progress payload, shown at once.

import { present, num, textOf, setStatus, setProgressStatus, setBar, setDetail, COLOR } from './base.js';

function paintView(view) {
  if (view.top !== undefined) setBar('top', view.top);
  if (view.bottom !== undefined) setBar('bottom', view.bottom);
  if (view.status !== undefined) setProgressStatus(view.status, COLOR.accent);
  if (view.detail !== undefined) setDetail(view.detail);
}

export async function followOperation(page, start, op, from = {}) {
  let failed = num(from.failed);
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

  const latest = from.latest;
  if (latest && typeof latest === 'object' && !present(latest.error) && !present(latest.cancelled) && !present(latest.done)) {
    const view = op.view(latest);
    if (view) paintView(view);
  }
  const final = await start((p) => {
    handling = handle(p);
  });
  await handling;
  return final;
}

// A page loaded afresh while long operations ran (its web process was lost)
// follows each of them, as the shell handed them over, to its end: busy, its
// progress, Cancel, and at the end that operation's own end steps, as if this
// page had started it. Resolves once every one of them has ended.
// `followers[command](start, from)` takes up a run of `command`.
export function adoptRunning(page, followers) {
  const { halvorn } = page;
  const runs = halvorn.running.filter((r) => r && Object.prototype.hasOwnProperty.call(followers, r.command));
  return Promise.all(
    runs.map((r) =>
      followers[r.command]((onProgress) => halvorn.followRunning(r.command, onProgress), {
        failed: r.failed,
        latest: r.payload,
        args: r.args && typeof r.args === 'object' ? r.args : {},
      }),
    ),
  );
}
