// The one follower of the four long operations (scan, repair, move, install).
// The bridge's operation wrapper decides when a run has ended and hands it each
// payload up to that end. Before the end a payload is progress, painted at
// most once a frame through the operation's own `view`, or one item's error,
// counted. The end is the final error, cancelled, or done with the count of
// failed items; it paints what is pending, then shows itself at once.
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
// `start(onProgress)` starts the run, or follows one already going: a promise
// of its final payload (the bridge's runOperation).
// Resolves with the final payload once its handling is over.
//
// `from` is where a run this page did not start stands (see followRunning): the
// items that failed so far and the latest payload, shown at once.

import { present, num, textOf, setBar, COLOR } from './base.js';
import { setStatus, setProgressStatus, setDetail } from './telling.js';

function paintView(view) {
  if (view.top !== undefined) setBar('top', view.top);
  if (view.bottom !== undefined) setBar('bottom', view.bottom);
  if (view.status !== undefined) setProgressStatus(view.status, COLOR.accent);
  if (view.detail !== undefined) setDetail(view.detail);
}

export async function followOperation(page, start, op, from = {}) {
  let failed = num(from.failed);

  function showItemFailed(p) {
    setStatus(textOf(p.error), COLOR.danger);
    if (op.itemFailed) op.itemFailed(p);
  }

  const latest = from.latest;
  if (latest && typeof latest === 'object' && latest.done !== true) {
    if (present(latest.error)) showItemFailed(latest);
    else {
      const view = op.view(latest);
      if (view) paintView(view);
    }
  }

  const final = await start((p) => {
    if (op.each) op.each(p);
    // The final payload is the wrapper's to settle on; it is shown below.
    if (p.done === true) return;
    if (present(p.error)) {
      page.painter.now();
      failed += 1;
      showItemFailed(p);
      return;
    }
    const view = op.view(p);
    if (view) page.painter.later(() => paintView(view));
  });

  page.painter.now();
  if (present(final.error)) {
    setStatus(textOf(final.error), COLOR.danger);
    await op.failed(final);
  } else if (present(final.cancelled)) {
    setStatus(op.cancelledText, COLOR.dim);
    await op.cancelled(final);
  } else {
    await op.done(final, failed);
  }
  page.state.setBusy(false);
  return final;
}

// A page loaded afresh while long operations ran (its web process was lost)
// follows each of them to its end: busy, its progress, Cancel, and at the end
// that operation's own end steps, as if this page had started it. Resolves,
// once every one has ended, with their final payloads (none when none ran).
// `followers[command](page, start, from)` follows a run of `command`;
// `from.flagged` holds the scan's flagged payloads so far, in order.
export function followRunning(page, followers) {
  const { halvorn } = page;
  const runs = halvorn.running.filter((r) => r && Object.prototype.hasOwnProperty.call(followers, r.command));
  return Promise.all(
    runs.map((r) =>
      followers[r.command](page, (onProgress) => halvorn.follow(r.command, onProgress), {
        failed: r.failed,
        latest: r.payload,
        args: r.args && typeof r.args === 'object' ? r.args : {},
        flagged: Array.isArray(r.flagged) ? r.flagged : [],
      }),
    ),
  );
}
