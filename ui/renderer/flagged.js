// What the last completed scan flagged, which Repair is offered for, and while
// files it flagged are still to be repaired, the line that says so: the scan's
// summary, then the line of a repair that did not fix them all. The scan and
// the repair write it; the update check shows the line.

let files = [];
let summary = null;

// Relative paths flagged by the last completed scan.
export function flaggedFiles() {
  return files;
}

export function setFlaggedFiles(paths) {
  files = paths;
}

// The line, or null when nothing flagged is waiting for a repair.
export function flaggedSummary() {
  return summary;
}

export function setFlaggedSummary(line) {
  summary = line;
}
