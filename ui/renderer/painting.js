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
