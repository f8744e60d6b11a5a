'use strict';

// The web-font sheet is linked with media="print" so a slow or unreachable font
// host never holds up this script; it is switched on once it has arrived.
(function enableWebFont() {
  const link = document.getElementById('webfont-css');
  if (!link) return;
  const use = () => { link.media = 'all'; };
  if (link.sheet) use();
  else link.addEventListener('load', use, { once: true });
})();

const DISCORD_INVITE_URL = 'https://discord.gg/halvorn';
const WEBSITE_URL = 'https://swghalvorn.com';

const COLOR = {
  accent: 'var(--accent)',
  success: 'var(--success)',
  danger: 'var(--danger)',
  dim: 'var(--text-dim)',
};

// The only markup the page ever puts in: its own fixed dialog bodies.
const MODAL_BODY_CHANGE_DIRECTORY =
  'Select a folder that already has <strong>SWG: Halvorn installed</strong> in it.<br><br>' +
  'The launcher will point to that location going forward. Run a <strong>Full Scan</strong> afterward to verify the files are intact.';
const MODAL_BODY_MOVE_DIRECTORY =
  'Select a <strong>new empty folder</strong> where you want SWG: Halvorn moved to.<br><br>' +
  'All client files will be copied to the new location.';
const MODAL_BODY_INSTALL =
  'You will be asked to choose <strong>two folders</strong> in sequence:<br><br>' +
  '1. <strong>Source folder</strong> \u2014 your existing SWG installation to copy files from.<br>' +
  '2. <strong>Destination folder</strong> \u2014 where SWG: Halvorn should be installed.<br><br>' +
  'The launcher will copy and patch your files automatically. This may take several minutes.';

const installGatedButtons = [
  'btn-open-current-directory', 'btn-change-directory', 'btn-move-directory', 'btn-open-swgsetup',
  'btn-save-mods', 'btn-refresh-profiles', 'btn-save-preset', 'btn-load-preset', 'btn-delete-preset',
  'btn-copy-profile', 'btn-paste-profile', 'btn-scan', 'btn-update',
];
const installGatedInputs = [
  'input-fps', 'input-fps-number', 'input-ram', 'input-ram-number', 'input-zoom', 'input-zoom-number',
  'input-save-username', 'input-multi-instance',
];
const watchedInputs = [
  'input-fps', 'input-fps-number', 'input-ram', 'input-ram-number', 'input-zoom', 'input-zoom-number',
  'input-save-username', 'input-username', 'input-multi-instance',
];

const GALAXIES = [
  { key: 'Vessar', prefix: 'vessar' },
  { key: 'TC-Orrin', prefix: 'tcorrin' },
];

const STATUS_REFRESH_MS = 60000;
const MESSAGE_CLEAR_MS = 2500;

function $(id) {
  return document.getElementById(id);
}

// A payload field counts only when it carries something.
function present(value) {
  return value !== undefined && value !== null && value !== '' && value !== false && value !== 0;
}

function num(value) {
  const n = Number(value);
  return Number.isFinite(n) ? n : 0;
}

// Nearest whole number, halves going up.
function roundHalfUp(x) {
  return Math.floor(x + 0.5);
}

function itemPercent(p) {
  const total = num(p.total);
  return total > 0 ? roundHalfUp((num(p.current) / total) * 100) : 0;
}

function overallPercent(p, guardZeroTotal) {
  const total = num(p.total);
  if (guardZeroTotal && total === 0) return 100;
  return roundHalfUp(((num(p.current) + num(p.fileProgress) / 100) / total) * 100);
}

function filePercent(p) {
  return num(p.fileProgress);
}

function textOf(value) {
  return value === undefined || value === null ? '' : String(value);
}

function setMessage(id, text, look) {
  const el = $(id);
  el.textContent = text;
  el.className = {
    error: 'inline-message error',
    success: 'inline-message success',
    plain: 'inline-message',
    quiet: 'play-message',
  }[look];
}

function clearMessage(id) {
  setMessage(id, '', 'quiet');
}

function setStatus(text, color) {
  const line = $('status-line');
  line.textContent = text;
  if (color) line.style.color = color;
}

function setBar(which, percent) {
  const fill = $(which === 'top' ? 'update-progress' : 'scan-progress');
  const label = $(which === 'top' ? 'update-percent' : 'scan-percent');
  fill.style.width = percent + '%';
  label.textContent = percent + '%';
}

// Errors thrown by a progress handler must not break the delivery of later payloads.
function reportLater(err) {
  setTimeout(() => { throw err; }, 0);
}

// Runs `fn` once, at the next animation frame or after 100 ms, whichever comes
// first: a window that is hidden, or whose frames are slow to come, still
// finishes its work.
function nextFrame(fn) {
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
function framePainter() {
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

// A list that can hold every flagged file of a scan, tens of thousands of
// rows, while the document holds only the rows in view and a few either side:
// an inner box as tall as all rows gives the scroll bar its true range, and the
// rows shown follow the box's scrolling. Rows still in range when the box
// scrolls keep their nodes, so that a text selection in one survives. Adding a
// row costs nothing but an entry in memory; the document is brought up to date
// once per animation frame. Rows keep the order they were added in. Past a few
// hundred thousand rows the inner box stops growing (the web view cannot lay
// out taller boxes) and the scroll range is spread over all rows instead.
// For assistive technology the box is a list named by `labelOf(count)`, each
// row telling its place in the whole list; the keyboard scrolls it by rows.
const LIST_ROW_PX = 16; // the rows' height in the style sheet
const LIST_OVERSCAN = 24;
const LIST_MAX_PX = 8000000;
const LIST_PAGE_ROWS = 10; // Page Up and Page Down: the box shows a single row

function virtualList(el, labelOf) {
  const inner = document.createElement('div');
  inner.className = 'list-rows';
  el.appendChild(inner);
  let rows = [];
  let nodes = []; // the nodes of rows shownFrom .. shownTo - 1
  let shownFrom = 0;
  let shownTo = 0;
  let shownCount = -1;
  let shownHeight = 0;
  let shownPad = 0;
  let stale = false;
  let scheduled = false;
  let waiters = [];

  function geometry() {
    const n = rows.length;
    const height = Math.min(n * LIST_ROW_PX, LIST_MAX_PX);
    const view = el.clientHeight;
    // How far the list moves per pixel of scrolling: more than 1 once the inner box is capped.
    const ratio = height > view ? (n * LIST_ROW_PX - view) / (height - view) : 1;
    return { n, height, view, maxTop: Math.max(0, height - view), ratio };
  }

  function rowNode(i, n) {
    const [className, text] = rows[i];
    const line = document.createElement('div');
    line.className = className;
    line.setAttribute('role', 'listitem');
    line.setAttribute('aria-posinset', String(i + 1));
    line.setAttribute('aria-setsize', String(n));
    line.textContent = text;
    return line;
  }

  function rowNodes(from, to, n) {
    const made = [];
    for (let i = from; i < to; i++) made.push(rowNode(i, n));
    return made;
  }

  function render() {
    const { n, height, view, maxTop, ratio } = geometry();
    if (height !== shownHeight) {
      inner.style.height = height + 'px';
      shownHeight = height;
    }
    const top = Math.min(el.scrollTop, maxTop);
    // Where the view's top falls in the list as if every row had its full height.
    const virtualTop = top * ratio;
    const first = Math.min(Math.floor(virtualTop / LIST_ROW_PX), Math.max(0, n - 1));
    const rowTop = top - (virtualTop - first * LIST_ROW_PX);
    const above = Math.max(0, Math.min(LIST_OVERSCAN, first, Math.floor(rowTop / LIST_ROW_PX)));
    const from = first - above;
    const pad = Math.max(0, rowTop - above * LIST_ROW_PX);
    const fit = Math.floor((height - pad) / LIST_ROW_PX);
    const to = Math.min(n, first + Math.ceil(view / LIST_ROW_PX) + 1 + LIST_OVERSCAN, from + fit);
    if (pad !== shownPad) {
      inner.style.paddingTop = pad + 'px';
      shownPad = pad;
    }
    const grown = n !== shownCount;
    if (grown) {
      el.setAttribute('aria-label', labelOf(n));
      shownCount = n;
    }
    if (!stale && from === shownFrom && to === shownTo && !grown) return;
    const keepFrom = Math.max(from, shownFrom);
    const keepTo = Math.min(to, shownTo);
    if (stale || keepFrom >= keepTo) {
      nodes = rowNodes(from, to, n);
      inner.replaceChildren(...nodes);
    } else {
      for (const node of nodes.slice(0, keepFrom - shownFrom)) node.remove();
      for (const node of nodes.slice(keepTo - shownFrom)) node.remove();
      const kept = nodes.slice(keepFrom - shownFrom, keepTo - shownFrom);
      if (grown) for (const node of kept) node.setAttribute('aria-setsize', String(n));
      const before = rowNodes(from, keepFrom, n);
      const after = rowNodes(keepTo, to, n);
      inner.prepend(...before);
      inner.append(...after);
      nodes = before.concat(kept, after);
    }
    stale = false;
    shownFrom = from;
    shownTo = to;
  }

  // Scrolls so that row k is the one at the top of the view.
  function scrollToRow(k) {
    const { n, maxTop, ratio } = geometry();
    const row = Math.max(0, Math.min(k, n - 1));
    el.scrollTop = row >= n - 1 ? maxTop : Math.min(maxTop, Math.ceil((row * LIST_ROW_PX) / ratio));
  }

  function rowAtTop() {
    const { n, maxTop, ratio } = geometry();
    return Math.min(Math.floor((Math.min(el.scrollTop, maxTop) * ratio) / LIST_ROW_PX), Math.max(0, n - 1));
  }

  function pump() {
    scheduled = false;
    render();
    const done = waiters;
    waiters = [];
    for (const resolve of done) resolve();
  }
  function schedule() {
    if (scheduled) return;
    scheduled = true;
    nextFrame(pump);
  }
  el.addEventListener('scroll', schedule, { passive: true });
  el.addEventListener('keydown', (ev) => {
    if (ev.altKey || ev.ctrlKey || ev.metaKey) return;
    const at = rowAtTop();
    const to = {
      ArrowDown: at + 1, ArrowUp: at - 1, PageDown: at + LIST_PAGE_ROWS, PageUp: at - LIST_PAGE_ROWS,
      Home: 0, End: rows.length - 1,
    }[ev.key];
    if (to === undefined) return;
    ev.preventDefault();
    scrollToRow(to);
  });
  el.setAttribute('aria-label', labelOf(0));

  return {
    add(className, text) {
      rows.push([className, text]);
      schedule();
    },
    clear() {
      rows = [];
      stale = true;
      el.scrollTop = 0;
      render();
    },
    // Resolves once every row added so far is part of the list the player sees.
    settled() {
      if (!scheduled) return Promise.resolve();
      return new Promise((resolve) => waiters.push(resolve));
    },
  };
}

// The profile and preset lists, as list boxes: one tab stop per list (the
// selected item, else the first); the arrow keys, Home and End move the focus
// between items, and Enter or Space selects the focused one as a click does.
// A list showing its placeholder is plain text, not a list box.
function listBox(list, label, onChoose) {
  let values = new Map();

  function choose(item) {
    for (const other of values.keys()) {
      const on = other === item;
      other.classList.toggle('selected', on);
      other.setAttribute('aria-selected', String(on));
      other.tabIndex = on ? 0 : -1;
    }
    onChoose(values.get(item));
  }

  function moveFocus(item) {
    for (const other of values.keys()) other.tabIndex = other === item ? 0 : -1;
    item.focus();
  }

  // The list's own child that holds `node`, when that child is an item.
  function itemOf(node) {
    while (node && node.parentNode !== list) node = node.parentNode;
    return node && values.has(node) ? node : null;
  }

  list.addEventListener('click', (ev) => {
    const item = itemOf(ev.target);
    if (item) choose(item);
  });
  list.addEventListener('keydown', (ev) => {
    const item = itemOf(ev.target);
    if (!item) return;
    const items = Array.from(values.keys());
    const at = items.indexOf(item);
    const to = {
      ArrowDown: Math.min(at + 1, items.length - 1), ArrowUp: Math.max(at - 1, 0), Home: 0, End: items.length - 1,
    }[ev.key];
    if (to !== undefined) moveFocus(items[to]);
    else if (ev.key === 'Enter' || ev.key === ' ') choose(item);
    else return;
    ev.preventDefault();
  });

  return {
    // entries: [{ node, value, selected }], in the order shown.
    fill(entries) {
      values = new Map(entries.map((e) => [e.node, e.value]));
      list.setAttribute('role', 'listbox');
      list.setAttribute('aria-label', label);
      for (const { node, selected } of entries) {
        node.setAttribute('role', 'option');
        node.setAttribute('aria-selected', String(selected));
        if (selected) node.classList.add('selected');
        node.tabIndex = -1;
      }
      const stop = entries.find((e) => e.selected) || entries[0];
      if (stop) stop.node.tabIndex = 0;
      list.replaceChildren(...entries.map((e) => e.node));
    },
    empty(placeholder) {
      values = new Map();
      list.removeAttribute('role');
      list.removeAttribute('aria-label');
      list.replaceChildren(placeholder);
    },
  };
}

function initHalvorn() {
  // ---------- 1. bridge ----------
  const shell = window.__halvornShell;
  const invoke = (cmd, args) => (args === undefined ? shell.invoke(cmd) : shell.invoke(cmd, args));
  const listen = (event, handler) => shell.listen(event, handler);

  // Subscribes before invoking, settles on the final payload. A refused
  // subscription or invocation, or an answer without any final payload, ends the
  // operation with an error payload so the page never stays busy.
  function runOperation(eventName, cmd, args, onProgress) {
    return new Promise((resolve) => {
      let finished = false;
      let unlisten = null;
      const finish = (payload) => {
        finished = true;
        if (unlisten) Promise.resolve().then(unlisten).catch(() => {});
        resolve(payload);
      };
      const deliver = (payload) => {
        if (finished) return;
        const p = payload && typeof payload === 'object' ? payload : {};
        try {
          if (onProgress) onProgress(p);
        } catch (err) {
          reportLater(err);
        }
        if (p.done === true) finish(p);
      };
      const fail = (reason) => deliver({ done: true, error: textOf(reason) || 'The operation failed.' });
      listen(eventName, (ev) => deliver(ev ? ev.payload : undefined)).then((fn) => {
        unlisten = fn;
        if (finished) {
          Promise.resolve().then(fn).catch(() => {});
          return;
        }
        invoke(cmd, args).then(
          () => { if (!finished) fail('The operation ended without reporting a result.'); },
          (reason) => { if (!finished) fail(reason); },
        );
      }, fail);
    });
  }

  const halvorn = {
    getConfig: () => invoke('get_config'),
    saveConfig: (cfg) => invoke('save_config', { cfg }),
    openClientFolder: () => invoke('open_client_folder'),
    launchGame: () => invoke('launch_game'),
    isClientReady: () => invoke('is_client_ready'),
    launchSetup: () => invoke('launch_setup'),
    openExternal: (url) => invoke('open_external', { url }),
    cancelOperation: () => invoke('cancel_operation'),
    checkForUpdates: () => invoke('check_for_updates'),
    checkLauncherUpdate: () => invoke('check_launcher_update'),
    getServerStatus: () => invoke('get_server_status'),
    selectInstallSourceDirectory: () => invoke('select_install_source_directory'),
    selectInstallDestinationDirectory: () => invoke('select_install_destination_directory'),
    checkInstallDirectories: (sourceDir, destDir) => invoke('check_install_directories', { sourceDir, destDir }),
    changeClientDirectory: () => invoke('change_client_directory'),
    selectMoveDirectory: () => invoke('select_move_directory'),
    getProfiles: () => invoke('get_profiles_cmd'),
    migrateProfile: (opts) => invoke('migrate_profile', opts),
    getPresets: () => invoke('get_presets'),
    savePreset: (opts) => invoke('save_preset', opts),
    loadPreset: (opts) => invoke('load_preset', opts),
    deletePreset: (opts) => invoke('delete_preset', opts),
    minimize: () => shell.minimize(),
    close: () => shell.close(),
    startFullScan: (onProgress) => runOperation('scan-progress', 'start_full_scan', undefined, onProgress),
    startRepair: (filesToRepair, onProgress) =>
      runOperation('repair-progress', 'start_repair', { filesToRepair }, onProgress),
    startMoveDirectory: (newDir, onProgress) =>
      runOperation('move-progress', 'start_move_directory', { newDir }, onProgress),
    startInstallFromSwg: (sourceDir, destDir, onProgress) =>
      runOperation('install-progress', 'start_install_from_swg', { sourceDir, destDir }, onProgress),
  };
  window.halvorn = halvorn;

  // ---------- shared state ----------
  let currentClientPath = '';
  let currentClientExeName = '';
  let currentHasInstalled = false;
  let isBusy = false;
  let cancelVisible = false;
  let flaggedFiles = [];
  // The last scan's summary while the files it flagged are still to be repaired.
  let flaggedSummary = null;
  const painter = framePainter();
  const flaggedList = virtualList($('scan-details'), (n) => 'Flagged files: ' + n);
  let moveTargetDir = null;
  let selectedProfile = null;
  let copiedProfile = null;
  let selectedPreset = null;

  const playBtn = $('btn-play');
  const cancelBtn = $('btn-cancel');

  function updatePlayButtonState() {
    if (currentHasInstalled && !playBtn.classList.contains('error')) playBtn.classList.add('ready');
    else playBtn.classList.remove('ready');
  }

  function refreshPlayButtonDisabled() {
    const off = isBusy || playBtn.classList.contains('error') || !currentHasInstalled;
    playBtn.classList.toggle('disabled', off);
  }

  function refreshActionButtonsState() {
    const unlocked = currentHasInstalled;
    for (const id of installGatedButtons) $(id).disabled = !unlocked;
    for (const id of installGatedInputs) $(id).disabled = !unlocked;
    $('input-username').disabled = !(unlocked && $('input-save-username').checked);
    $('btn-save-settings').disabled = !unlocked;
    $('move-directory-group').style.display = unlocked ? 'block' : 'none';
  }

  function showCancel() {
    cancelBtn.classList.remove('hidden');
    cancelVisible = true;
  }

  function hideCancel() {
    cancelBtn.classList.add('hidden');
    cancelVisible = false;
  }

  function resetCancelBtn() {
    cancelBtn.disabled = false;
    cancelBtn.textContent = 'Cancel';
    hideCancel();
  }

  function setBusy(busy) {
    isBusy = busy;
    if (busy) {
      playBtn.classList.remove('ready');
      showCancel();
    } else {
      updatePlayButtonState();
      resetCancelBtn();
    }
    refreshPlayButtonDisabled();
  }

  function showUnsavedToast() {
    $('unsaved-toast').classList.add('visible');
  }

  function hideUnsavedToast() {
    $('unsaved-toast').classList.remove('visible');
  }

  function setDetail(text, color) {
    const line = $('detail-line');
    line.textContent = text === undefined || text === null ? '' : text;
    line.style.color = color || COLOR.dim;
  }

  function clearDetail() {
    $('detail-line').textContent = '';
  }

  // ---------- 2. title bar ----------
  $('btn-minimize').addEventListener('click', () => { halvorn.minimize(); });
  $('btn-close').addEventListener('click', () => { halvorn.close(); });

  // ---------- 3. dialog and Cancel ----------
  // While the dialog is shown the page behind it takes no focus (inert), Tab
  // and Shift+Tab go round its two buttons, and Escape answers as Cancel does;
  // once it closes, the focus goes back to the control that opened it.
  const overlay = $('modal-overlay');
  const modalButtons = [$('modal-cancel'), $('modal-confirm')];
  let modalAnswer = null;
  let modalOpener = null;

  function showModal(title, bodyHTML) {
    $('modal-title').textContent = title;
    $('modal-body').innerHTML = bodyHTML;
    modalOpener = document.activeElement;
    $('app').inert = true;
    overlay.classList.remove('hidden');
    $('modal-confirm').focus();
    return new Promise((resolve) => { modalAnswer = resolve; });
  }

  function answerModal(value) {
    const answer = modalAnswer;
    if (!answer) return;
    modalAnswer = null;
    overlay.classList.add('hidden');
    $('app').inert = false;
    const opener = modalOpener;
    modalOpener = null;
    if (opener && opener.isConnected && typeof opener.focus === 'function') opener.focus();
    answer(value);
  }

  $('modal-confirm').addEventListener('click', () => answerModal(true));
  $('modal-cancel').addEventListener('click', () => answerModal(false));
  document.addEventListener('keydown', (ev) => {
    if (!modalAnswer) return;
    if (ev.key === 'Escape') {
      ev.preventDefault();
      answerModal(false);
    } else if (ev.key === 'Tab') {
      ev.preventDefault();
      const at = modalButtons.indexOf(document.activeElement);
      const step = ev.shiftKey ? -1 : 1;
      const to = at < 0 ? (ev.shiftKey ? modalButtons.length - 1 : 0) : (at + step + modalButtons.length) % modalButtons.length;
      modalButtons[to].focus();
    }
  });

  cancelBtn.addEventListener('click', () => {
    if (!cancelVisible) return;
    halvorn.cancelOperation();
    cancelBtn.disabled = true;
    cancelBtn.textContent = 'Cancelling...';
  });

  // ---------- 4. tabs and corner links ----------
  const tabs = Array.from(document.querySelectorAll('.tab-item[data-page]'));
  for (const tab of tabs) {
    tab.addEventListener('click', () => {
      for (const t of tabs) t.classList.remove('active');
      for (const page of document.querySelectorAll('.page')) page.classList.remove('active');
      tab.classList.add('active');
      const page = $('page-' + tab.dataset.page);
      if (page) page.classList.add('active');
      if (tab.dataset.page === 'profiles') refreshProfiles();
    });
  }
  $('btn-discord').addEventListener('click', () => { halvorn.openExternal(DISCORD_INVITE_URL); });
  $('btn-website').addEventListener('click', () => { halvorn.openExternal(WEBSITE_URL); });

  // ---------- 5. sliders ----------
  function generateTicks(containerId, min, max, step, emphasizeEvery) {
    const row = $(containerId);
    row.replaceChildren();
    const count = Math.floor((max - min) / step) + 1;
    for (let i = 1; i <= count; i++) {
      const tick = document.createElement('span');
      if (emphasizeEvery && i % emphasizeEvery === 0) tick.className = 'tick-major';
      row.appendChild(tick);
    }
  }

  function syncSliderAndNumber(slider, number) {
    const stepAttr = parseInt(slider.getAttribute('step'), 10);
    const step = Number.isInteger(stepAttr) && stepAttr !== 0 ? stepAttr : 1;
    const min = parseInt(slider.min, 10);
    const max = parseInt(slider.max, 10);
    slider.addEventListener('input', () => { number.value = slider.value; });
    number.addEventListener('input', () => {
      let v = parseInt(number.value, 10);
      if (Number.isNaN(v)) return;
      v = Math.min(max, Math.max(min, v));
      v = Math.round((v - min) / step) * step + min;
      slider.value = String(v);
    });
    number.addEventListener('blur', () => { number.value = slider.value; });
  }

  generateTicks('fps-ticks', 20, 240, 5);
  generateTicks('ram-ticks', 512, 8192, 512, 2);
  generateTicks('zoom-ticks', 8, 256, 8);
  syncSliderAndNumber($('input-fps'), $('input-fps-number'));
  syncSliderAndNumber($('input-ram'), $('input-ram-number'));
  syncSliderAndNumber($('input-zoom'), $('input-zoom-number'));

  // ---------- settings ----------
  function applySlider(sliderId, numberId, value, fallback) {
    const slider = $(sliderId);
    const n = typeof value === 'number' && Number.isFinite(value) && value !== 0 ? value : fallback;
    slider.value = String(n);
    $(numberId).value = slider.value;
  }

  async function loadSettings(isInitialLoad = false) {
    const answer = await halvorn.getConfig();
    const cfg = answer && typeof answer === 'object' ? answer : {};
    currentClientPath = typeof cfg.clientPath === 'string' ? cfg.clientPath : '';
    currentClientExeName = typeof cfg.clientExeName === 'string' ? cfg.clientExeName : '';
    currentHasInstalled = cfg.hasInstalled === true;
    $('input-client-path').value = currentClientPath;

    applySlider('input-fps', 'input-fps-number', cfg.fps, 60);
    applySlider('input-ram', 'input-ram-number', cfg.ramMb, 2048);
    applySlider('input-zoom', 'input-zoom-number', cfg.cameraZoom, 64);

    $('input-save-username').checked = cfg.saveUsername === true;
    $('input-username').value = typeof cfg.savedUsername === 'string' ? cfg.savedUsername : '';
    $('input-multi-instance').checked = cfg.multiInstance === true;

    refreshActionButtonsState();
    await updatePlayButtonState();
    refreshPlayButtonDisabled();

    if (!isInitialLoad) return;
    if (!currentHasInstalled) {
      if (currentClientExeName !== '') {
        setStatus('Please Install from SWG located under the Settings tab.', COLOR.accent);
      }
    } else if (currentClientPath !== '' && currentClientExeName !== '') {
      await runLauncherUpdateCheck();
      await runFullScan();
      await runUpdateCheck();
    }
  }

  // ---------- update checks ----------
  async function runUpdateCheck() {
    setBusy(true);
    setStatus('Checking for updates...');
    setBar('top', 0);
    const res = (await halvorn.checkForUpdates()) || {};
    setBar('top', 100);
    if (present(res.error)) setStatus(textOf(res.error), COLOR.danger);
    else if (res.manifestUpdated === true) setStatus('New game content available. Run a Full Scan to update.', COLOR.accent);
    else if (res.upToDate === false) setStatus('Launcher update available: v' + textOf(res.latestVersion), COLOR.accent);
    // Nothing new on the server says nothing about files the last scan flagged.
    else if (flaggedSummary !== null) setStatus(flaggedSummary, COLOR.danger);
    else setStatus('Up to date! Ready to play.', COLOR.success);
    setBusy(false);
  }

  async function runLauncherUpdateCheck() {
    setMessage('launcher-update-message', 'Checking for launcher updates...', 'plain');
    const res = (await halvorn.checkLauncherUpdate()) || {};
    if (present(res.error)) {
      setMessage('launcher-update-message', textOf(res.error), 'error');
    } else if (res.upToDate === false) {
      setMessage('launcher-update-message', 'Update available: v' + textOf(res.latestVersion) + ' - ', 'plain');
      // No address of its own: the view never follows a server-given link.
      // Without one it is no link to the keyboard either, so it is made one.
      const link = document.createElement('a');
      link.className = 'update-download-link';
      link.textContent = 'Download';
      link.setAttribute('role', 'link');
      link.tabIndex = 0;
      const url = res.downloadUrl;
      link.addEventListener('click', (ev) => {
        ev.preventDefault();
        if (typeof url === 'string' && url !== '') halvorn.openExternal(url);
      });
      link.addEventListener('keydown', (ev) => {
        if (ev.key !== 'Enter') return;
        ev.preventDefault();
        link.click();
      });
      $('launcher-update-message').appendChild(link);
    } else {
      setMessage('launcher-update-message', 'Launcher is up to date (v' + textOf(res.currentVersion) + ').', 'success');
    }
  }

  // ---------- galaxy status ----------
  function updateStatusUI(prefix, status) {
    const dot = $(prefix + '-dot');
    const set = (field, text) => { $(prefix + '-' + field).textContent = text; };
    if (!status || typeof status !== 'object') {
      dot.className = 'status-dot';
      set('status', '--');
      set('players', '--');
      set('uptime', '--');
    } else if (status.online === true) {
      dot.className = 'status-dot online';
      set('status', 'Online');
      set('players', textOf(status.players));
      set('uptime', status.uptime === null || status.uptime === undefined || status.uptime === '' ? '--' : String(status.uptime));
    } else {
      dot.className = 'status-dot offline';
      set('status', 'Offline');
      set('players', '0');
      set('uptime', '--');
    }
  }

  async function checkServerStatus() {
    const res = (await halvorn.getServerStatus()) || {};
    for (const g of GALAXIES) updateStatusUI(g.prefix, res[g.key]);
  }

  // ---------- full scan ----------
  const repairBtn = $('btn-repair');

  async function runFullScan() {
    setBusy(true);
    setStatus('Scanning files...', COLOR.accent);
    clearDetail();
    setBar('bottom', 0);
    flaggedList.clear();
    repairBtn.style.display = 'none';
    flaggedSummary = null;

    let handling = Promise.resolve();
    await halvorn.startFullScan((p) => { handling = handleScanPayload(p); });
    await handling;
  }

  async function handleScanPayload(p) {
    if (present(p.flagged) && !present(p.error) && !present(p.cancelled)) flaggedList.add('flagged', 'Issue: ' + textOf(p.file) + ' \u2014 ' + textOf(p.issue));
    if (!present(p.error) && !present(p.cancelled) && !present(p.done)) {
      const percent = itemPercent(p);
      const detail = present(p.file) ? 'Scanning: ' + textOf(p.file) : null;
      painter.later(() => {
        setBar('bottom', percent);
        if (detail !== null) setDetail(detail);
      });
      return;
    }
    painter.now();
    if (present(p.error)) {
      setStatus(textOf(p.error), COLOR.danger);
      clearDetail();
      if (p.done === true) {
        playBtn.classList.add('error');
        await updatePlayButtonState();
        refreshPlayButtonDisabled();
        setBusy(false);
      }
      return;
    }
    setBar('bottom', itemPercent(p));
    if (present(p.cancelled)) {
      setStatus('Scan cancelled.', COLOR.dim);
      clearDetail();
      await flaggedList.settled();
      setBusy(false);
      return;
    }
    if (present(p.done)) {
      clearDetail();
      if (num(p.flaggedCount) > 0) {
        flaggedSummary = 'Scan complete. ' + num(p.flaggedCount) + ' issue(s) found.';
        setStatus(flaggedSummary, COLOR.danger);
        playBtn.classList.add('error');
        flaggedFiles = Array.isArray(p.flaggedFiles) ? p.flaggedFiles.map(textOf) : [];
        $('repair-count').textContent = String(flaggedFiles.length);
        repairBtn.style.display = 'inline-block';
        $('btn-update').disabled = false;
      } else {
        setStatus('Up to date! Ready to play.', COLOR.success);
        playBtn.classList.remove('error');
        flaggedFiles = [];
        repairBtn.style.display = 'none';
        $('btn-update').disabled = true;
      }
      await updatePlayButtonState();
      refreshPlayButtonDisabled();
      // The operation is over for the player once its whole list shows.
      await flaggedList.settled();
      setBusy(false);
    }
  }

  // ---------- repair ----------
  async function runRepair() {
    if (flaggedFiles.length === 0) return;
    setBusy(true);
    repairBtn.disabled = true;
    let failed = 0;
    await halvorn.startRepair(flaggedFiles.slice(), async (p) => {
      if (!present(p.error) && !present(p.cancelled) && !present(p.done)) {
        const percent = overallPercent(p, false);
        const status = 'Downloading files... [' + (num(p.current) + 1) + '/' + num(p.total) + ']';
        const detail = 'Downloading: ' + textOf(p.file) + ' (' + filePercent(p) + '%)';
        painter.later(() => {
          setBar('bottom', percent);
          setStatus(status, COLOR.accent);
          setDetail(detail);
        });
        return;
      }
      painter.now();
      if (present(p.error)) {
        setStatus(textOf(p.error), COLOR.danger);
        if (p.done === true) {
          setBusy(false);
          repairBtn.disabled = false;
        } else {
          failed += 1;
        }
        return;
      }
      if (present(p.cancelled)) {
        setStatus('Repair cancelled.', COLOR.dim);
        clearDetail();
        repairBtn.disabled = false;
        setBusy(false);
        return;
      }
      if (present(p.done)) {
        clearDetail();
        setBar('bottom', 100);
        repairBtn.disabled = false;
        $('btn-update').disabled = false;
        if (failed > 0) {
          // Files are still missing: the Play error state and the Repair offer stay.
          setStatus('Repair finished: ' + failed + ' file(s) failed. Run Full Scan to verify.', COLOR.danger);
          playBtn.classList.add('error');
        } else {
          setStatus('Repair complete. Run Full Scan to verify.', COLOR.success);
          repairBtn.style.display = 'none';
          flaggedSummary = null;
          playBtn.classList.remove('error');
        }
        await updatePlayButtonState();
        refreshPlayButtonDisabled();
        setBusy(false);
      }
    });
  }

  // ---------- move ----------
  const moveBtn = $('btn-move-directory');

  function resetMoveRow() {
    moveTargetDir = null;
    $('input-move-path').value = '';
    moveBtn.textContent = 'Open';
    clearMessage('move-path-message');
  }

  async function onMoveClick() {
    if (moveBtn.textContent === 'Move') {
      if (moveTargetDir === null) return;
      const target = moveTargetDir;
      setBusy(true);
      setStatus('Moving files to ' + target + '...', COLOR.accent);
      clearDetail();
      setBar('top', 0);
      setBar('bottom', 0);
      await halvorn.startMoveDirectory(target, async (p) => {
        if (!present(p.error) && !present(p.cancelled) && !present(p.done)) {
          const top = overallPercent(p, true);
          const bottom = filePercent(p);
          const status = 'Moving files... [' + (num(p.current) + 1) + '/' + num(p.total) + ']';
          const detail = 'Moving: ' + textOf(p.file) + ' (' + filePercent(p) + '%)';
          painter.later(() => {
            setBar('top', top);
            setBar('bottom', bottom);
            setStatus(status, COLOR.accent);
            setDetail(detail);
          });
          return;
        }
        painter.now();
        if (present(p.error)) {
          setStatus(textOf(p.error), COLOR.danger);
          if (p.done === true) setBusy(false);
          return;
        }
        if (present(p.cancelled)) {
          setStatus('Move cancelled.', COLOR.dim);
          setBusy(false);
          return;
        }
        setStatus('Move complete. Please run a Full Scan to verify.', COLOR.accent);
        clearDetail();
        setBar('top', 100);
        setBar('bottom', 100);
        playBtn.classList.add('error');
        await loadSettings();
        await updatePlayButtonState();
        refreshPlayButtonDisabled();
        resetMoveRow();
        setBusy(false);
      });
      return;
    }
    if (!(await showModal('Move Client Directory', MODAL_BODY_MOVE_DIRECTORY))) return;
    const dir = await halvorn.selectMoveDirectory();
    if (typeof dir !== 'string' || dir === '') return;
    moveTargetDir = dir;
    $('input-move-path').value = dir;
    moveBtn.textContent = 'Move';
    setMessage('move-path-message', 'Click Move to relocate your client to this folder.', 'quiet');
  }

  // ---------- install ----------
  const INSTALL_PHASES = {
    prescanning: (p) => ({
      top: itemPercent(p), bottom: 0,
      status: 'Scanning destination... (' + num(p.toCopy) + ' file(s) to copy)',
      detail: 'Checking: ' + textOf(p.file) + ' [' + num(p.current) + '/' + num(p.total) + ']',
    }),
    copying: (p) => ({
      top: overallPercent(p, true), bottom: filePercent(p),
      status: 'Copying files... [' + (num(p.current) + 1) + '/' + num(p.total) + ']',
      detail: 'Copying: ' + textOf(p.file) + ' (' + filePercent(p) + '%)',
    }),
    scanning: (p) => ({
      top: itemPercent(p), bottom: 0,
      status: 'Checking files... (' + num(p.toPatch) + ' need patching)',
      detail: 'Scanning: ' + textOf(p.file) + ' [' + num(p.current) + '/' + num(p.total) + ']',
    }),
    patching: (p) => ({
      top: overallPercent(p, true), bottom: filePercent(p),
      status: 'Patching files... [' + (num(p.current) + 1) + '/' + num(p.total) + ']',
      detail: 'Patching: ' + textOf(p.file) + ' (' + filePercent(p) + '%)',
    }),
    exe: (p) => ({
      top: 100, bottom: filePercent(p),
      status: 'Downloading SWGEmu.exe...',
      detail: 'SWGEmu.exe (' + filePercent(p) + '%)',
    }),
  };

  async function onInstallClick() {
    if (!(await showModal('Install from SWG', MODAL_BODY_INSTALL))) return;
    const sourceDir = await halvorn.selectInstallSourceDirectory();
    if (typeof sourceDir !== 'string' || sourceDir === '') return;
    const destDir = await halvorn.selectInstallDestinationDirectory();
    if (typeof destDir !== 'string' || destDir === '') return;
    const check = (await halvorn.checkInstallDirectories(sourceDir, destDir)) || {};
    if (check.ok !== true) {
      const error = textOf(check.error);
      alert('Cannot install here:\n\n' + error + '\n\nPlease choose folders you have read/write access to and try again.');
      setStatus(error, COLOR.danger);
      return;
    }
    setBusy(true);
    setStatus('Scanning destination folder...', COLOR.accent);
    clearDetail();
    setBar('top', 0);
    setBar('bottom', 0);
    let failed = 0;
    await halvorn.startInstallFromSwg(sourceDir, destDir, async (p) => {
      if (!present(p.error) && !present(p.cancelled) && !present(p.done)) {
        const row = Object.prototype.hasOwnProperty.call(INSTALL_PHASES, p.phase) ? INSTALL_PHASES[p.phase] : null;
        if (!row) return;
        const view = row(p);
        painter.later(() => {
          setBar('top', view.top);
          setBar('bottom', view.bottom);
          setStatus(view.status, COLOR.accent);
          setDetail(view.detail);
        });
        return;
      }
      painter.now();
      if (present(p.error)) {
        setStatus(textOf(p.error), COLOR.danger);
        if (p.done === true) setBusy(false);
        else failed += 1;
        return;
      }
      if (present(p.cancelled)) {
        setStatus('Install cancelled.', COLOR.dim);
        clearDetail();
        setBusy(false);
        return;
      }
      clearDetail();
      if (failed > 0) {
        // Some files never arrived: do not offer Play before a scan has checked them.
        setStatus('Install finished: ' + failed + ' file(s) failed. Run Full Scan to verify.', COLOR.danger);
        playBtn.classList.add('error');
      } else if (num(p.patchedCount) > 0) {
        setStatus('Install complete. Patched ' + num(p.patchedCount) + ' file(s).', COLOR.success);
      } else {
        setStatus('Install complete. Everything already matched.', COLOR.success);
      }
      setBar('top', 100);
      setBar('bottom', 100);
      setBusy(false);
      await loadSettings();
      await updatePlayButtonState();
      refreshPlayButtonDisabled();
      refreshActionButtonsState();
    });
  }

  // ---------- 6. settings ----------
  loadSettings(true);

  // ---------- 7. toast, gating and screen buttons ----------
  for (const id of watchedInputs) {
    $(id).addEventListener('input', showUnsavedToast);
    $(id).addEventListener('change', showUnsavedToast);
  }
  $('input-save-username').addEventListener('change', refreshActionButtonsState);

  const SAVE_FAILED_TEXT = 'Settings could not be saved.';
  $('btn-save-settings').addEventListener('click', async () => {
    const answer = await halvorn.getConfig();
    const cfg = answer && typeof answer === 'object' ? answer : {};
    const saveUsername = $('input-save-username').checked;
    cfg.clientPath = currentClientPath;
    cfg.clientExeName = currentClientExeName;
    cfg.saveUsername = saveUsername;
    cfg.savedUsername = saveUsername ? $('input-username').value : '';
    cfg.multiInstance = $('input-multi-instance').checked;
    // A record the back end refused, or a write that failed, is not "saved".
    if ((await halvorn.saveConfig(cfg)) !== true) {
      setMessage('settings-message', SAVE_FAILED_TEXT, 'error');
      return;
    }
    setMessage('settings-message', 'Settings saved.', 'success');
    setTimeout(() => clearMessage('settings-message'), MESSAGE_CLEAR_MS);
    await updatePlayButtonState();
    refreshPlayButtonDisabled();
    refreshActionButtonsState();
    hideUnsavedToast();
  });

  $('btn-save-mods').addEventListener('click', async () => {
    const answer = await halvorn.getConfig();
    const cfg = answer && typeof answer === 'object' ? answer : {};
    cfg.fps = parseInt($('input-fps').value, 10);
    cfg.ramMb = parseInt($('input-ram').value, 10);
    cfg.cameraZoom = parseInt($('input-zoom').value, 10);
    if ((await halvorn.saveConfig(cfg)) !== true) {
      setMessage('mods-message', SAVE_FAILED_TEXT, 'error');
      return;
    }
    setMessage('mods-message', 'Settings saved.', 'success');
    setTimeout(() => clearMessage('mods-message'), MESSAGE_CLEAR_MS);
    hideUnsavedToast();
  });

  playBtn.addEventListener('click', async () => {
    if (playBtn.classList.contains('disabled')) return;
    setStatus('Launching SWG: Halvorn...', COLOR.accent);
    const res = (await halvorn.launchGame()) || {};
    if (res.success === true) {
      setStatus('Game launched!', COLOR.success);
    } else {
      setStatus(textOf(res.error), COLOR.danger);
      playBtn.classList.add('error');
      await updatePlayButtonState();
      refreshPlayButtonDisabled();
    }
  });

  $('btn-open-current-directory').addEventListener('click', async () => {
    const res = (await halvorn.openClientFolder()) || {};
    if (res.success === true) clearMessage('client-path-message');
    else setMessage('client-path-message', textOf(res.error), 'error');
  });

  $('btn-open-swgsetup').addEventListener('click', async () => {
    const res = (await halvorn.launchSetup()) || {};
    if (res.success === true) setMessage('settings-message', 'SWG Settings launched.', 'success');
    else setMessage('settings-message', textOf(res.error), 'error');
  });

  $('btn-change-directory').addEventListener('click', async () => {
    if (!(await showModal('Change Client Directory', MODAL_BODY_CHANGE_DIRECTORY))) return;
    const res = await halvorn.changeClientDirectory();
    if (res === null || res === undefined) return;
    if (res.success !== true) {
      setMessage('client-path-message', textOf(res.error), 'error');
      return;
    }
    await loadSettings();
    setMessage('client-path-message', 'Client directory updated.', 'success');
    setStatus('Client directory changed. Please run a Full Scan to verify.', COLOR.accent);
    playBtn.classList.add('error');
    await updatePlayButtonState();
    refreshPlayButtonDisabled();
  });

  $('btn-scan').addEventListener('click', () => { runFullScan(); });
  repairBtn.addEventListener('click', () => { runRepair(); });
  $('btn-update').addEventListener('click', () => { runUpdateCheck(); });
  $('btn-check-launcher-update').addEventListener('click', () => { runLauncherUpdateCheck(); });
  moveBtn.addEventListener('click', () => { onMoveClick(); });
  $('btn-install-from-swg').addEventListener('click', () => { onInstallClick(); });

  // ---------- 8. galaxy status ----------
  checkServerStatus();
  setInterval(checkServerStatus, STATUS_REFRESH_MS);
  $('btn-refresh-status').addEventListener('click', () => { checkServerStatus(); });

  // ---------- 9. profiles ----------
  function updateSelectedProfileUI(profile) {
    if (!profile) {
      $('selected-profile-name').textContent = 'None';
      $('profile-description').textContent = 'No profile selected';
      return;
    }
    $('selected-profile-name').textContent = textOf(profile.displayName) || textOf(profile.name);
    $('profile-description').textContent = textOf(profile.description) || 'No description available.';
  }

  function emptyListItem(text) {
    const el = document.createElement('div');
    el.className = 'profile-empty';
    el.textContent = text;
    return el;
  }

  const profileBox = listBox($('profile-list'), 'Profiles', (entry) => {
    selectedProfile = textOf(entry.name);
    updateSelectedProfileUI(entry);
  });
  const presetBox = listBox($('preset-list'), 'Presets', (name) => { selectedPreset = name; });

  async function refreshProfiles() {
    const profiles = await halvorn.getProfiles();
    if (!Array.isArray(profiles) || profiles.length === 0) {
      profileBox.empty(emptyListItem('No profiles found. Set your client folder in Settings, then click Refresh.'));
      selectedProfile = null;
      updateSelectedProfileUI();
      return;
    }
    profileBox.fill(profiles.map((profile) => {
      const entry = profile && typeof profile === 'object' ? profile : {};
      const item = document.createElement('div');
      item.className = 'profile-item';
      const name = document.createElement('div');
      name.className = 'profile-item-name';
      name.textContent = textOf(entry.displayName) || textOf(entry.name);
      const meta = document.createElement('div');
      meta.className = 'profile-item-meta';
      meta.textContent = textOf(entry.meta);
      item.append(name, meta);
      return { node: item, value: entry, selected: selectedProfile !== null && entry.name === selectedProfile };
    }));
  }

  async function refreshPresets() {
    const presets = await halvorn.getPresets();
    if (!Array.isArray(presets) || presets.length === 0) {
      presetBox.empty(emptyListItem('No presets saved.'));
      return;
    }
    presetBox.fill(presets.map((preset) => {
      const name = textOf(preset);
      const item = document.createElement('div');
      item.className = 'preset-item';
      item.textContent = name;
      return { node: item, value: name, selected: name === selectedPreset };
    }));
  }

  $('btn-refresh-profiles').addEventListener('click', () => { refreshProfiles(); });

  $('btn-copy-profile').addEventListener('click', () => {
    if (selectedProfile === null) {
      setMessage('profile-message', 'Select a profile first.', 'error');
      return;
    }
    copiedProfile = selectedProfile;
    $('copied-profile-name').textContent = copiedProfile;
    setMessage('profile-message', 'Copied input settings from "' + copiedProfile + '".', 'success');
  });

  $('btn-paste-profile').addEventListener('click', async () => {
    if (copiedProfile === null) {
      setMessage('profile-message', "Copy a profile's input settings first.", 'error');
      return;
    }
    if (selectedProfile === null) {
      setMessage('profile-message', 'Select a target profile first.', 'error');
      return;
    }
    if (copiedProfile === selectedProfile) {
      setMessage('profile-message', 'Source and target profiles must be different.', 'error');
      return;
    }
    setMessage('profile-message', 'Pasting input settings...', 'quiet');
    const res = (await halvorn.migrateProfile({
      source: copiedProfile, target: selectedProfile, migrateKeybinds: true, migrateOptions: true,
    })) || {};
    if (res.success === true) {
      setMessage('profile-message',
        'Pasted input settings from "' + copiedProfile + '" to "' + selectedProfile + '".', 'success');
    } else {
      setMessage('profile-message', textOf(res.error), 'error');
    }
  });

  refreshPresets();

  $('btn-save-preset').addEventListener('click', async () => {
    const name = $('input-preset-name').value.trim();
    if (name === '') {
      setMessage('profile-message', 'Enter a preset name.', 'error');
      return;
    }
    if (selectedProfile === null) {
      setMessage('profile-message', 'Select a profile to save as a preset.', 'error');
      return;
    }
    const res = (await halvorn.savePreset({ name, source: selectedProfile })) || {};
    if (res.success === true) {
      setMessage('profile-message', 'Preset "' + name + '" saved.', 'success');
      $('input-preset-name').value = '';
      refreshPresets();
    } else {
      setMessage('profile-message', textOf(res.error), 'error');
    }
  });

  $('btn-load-preset').addEventListener('click', async () => {
    if (selectedPreset === null) {
      setMessage('profile-message', 'Select a preset to load.', 'error');
      return;
    }
    if (selectedProfile === null) {
      setMessage('profile-message', 'Select a target profile.', 'error');
      return;
    }
    const res = (await halvorn.loadPreset({ name: selectedPreset, target: selectedProfile })) || {};
    if (res.success === true) {
      setMessage('profile-message',
        'Preset "' + selectedPreset + '" applied to "' + selectedProfile + '".', 'success');
    } else {
      setMessage('profile-message', textOf(res.error), 'error');
    }
  });

  $('btn-delete-preset').addEventListener('click', async () => {
    if (selectedPreset === null) {
      setMessage('profile-message', 'Select a preset to delete.', 'error');
      return;
    }
    const res = (await halvorn.deletePreset({ name: selectedPreset })) || {};
    if (res.success === true) {
      setMessage('profile-message', 'Preset "' + selectedPreset + '" deleted.', 'success');
      selectedPreset = null;
      refreshPresets();
    } else {
      setMessage('profile-message', textOf(res.error), 'error');
    }
  });

  // ---------- 10. window error handler ----------
  window.addEventListener('error', (ev) => {
    setStatus('Unexpected error: ' + textOf(ev && ev.message), COLOR.danger);
  });
}

document.addEventListener('DOMContentLoaded', () => { initHalvorn(); });
