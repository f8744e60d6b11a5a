// Runs `fn` once, at the next animation frame or after 100 ms, whichever comes
// first: a window that is hidden, or whose frames are slow to come, still
// finishes its work.
export function nextFrame(fn) {
  let ran = false;
  const once = () => {
    if (ran) return;
    ran = true;
    clearTimeout(timer);
    fn();
  };
  const timer = setTimeout(once, 100);
  requestAnimationFrame(once);
}

// Progress payloads can arrive by the thousand between two frames. Each one is
// handled (its counts and errors kept), but the bars and texts it shows are
// painted at most once per animation frame, from the latest payload. A payload
// that ends or fails something first paints what is pending, then writes at
// once, so nothing painted later can overwrite it.
export function framePainter() {
  let pending = null;
  let scheduled = false;
  function run() {
    scheduled = false;
    const paint = pending;
    pending = null;
    if (paint) paint();
  }
  return {
    later(paint) {
      pending = paint;
      if (!scheduled) {
        scheduled = true;
        nextFrame(run);
      }
    },
    now() {
      const paint = pending;
      pending = null;
      if (paint) paint();
    },
  };
}

// Hands `write` the latest value it was given at most once per `ms`: at once
// when the last write is that long ago, else once that time is up. A screen
// reader asks the page about every change of a value it hears of (a progress
// bar's, which a frame painter changes every frame), so such a value is told
// to it a few times a second at most; the last value always comes through.
export function paced(ms, write) {
  let last = -Infinity;
  let timer = null;
  let latest;
  function run() {
    timer = null;
    last = performance.now();
    write(latest);
  }
  return (value) => {
    latest = value;
    if (timer !== null) return;
    const wait = last + ms - performance.now();
    if (wait <= 0) run();
    else timer = setTimeout(run, wait);
  };
}
