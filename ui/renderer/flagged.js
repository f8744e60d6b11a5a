// What the last scan left: the files it flagged (Repair's list), whether it
// was cancelled, and while flagged files wait for a repair, the line that says
// so. The scan and the repair write it; the update check reads it.

const left = { files: [], summary: null, cancelled: false };

// Relative paths flagged by the last completed scan.
export function flaggedFiles() {
  return left.files;
}

// The line, or null when nothing flagged is waiting for a repair.
export function flaggedSummary() {
  return left.summary;
}

// Whether the scan last started was cancelled: it checked only some files.
export function lastScanCancelled() {
  return left.cancelled;
}

// The files stay Repair's until the new scan completes.
export function scanStarted() {
  left.summary = null;
  left.cancelled = false;
}

export function scanCancelled() {
  left.cancelled = true;
}

// `summary`: null for a scan that flagged nothing.
export function scanCompleted(files, summary) {
  left.files = files;
  left.summary = summary;
}

// A repair's line: null once every flagged file was repaired.
export function setFlaggedSummary(line) {
  left.summary = line;
}
