// The bridge `window.halvorn`: one method per command of the launcher, over the
// shell's global script interface. The names the page may use are the shell's
// own (its command list and the progress event of each long operation, handed
// over with the interface); any other name is refused before it is sent.

import { textOf, reportLater } from './base.js';

// What the page may send over the shell's interface: `invoke` and `listen`
// refuse a name the shell did not hand over.
function channelOf(shell) {
  const commands = new Set(shell.names.commands);
  const progressEvents = shell.names.events; // command -> its progress event
  const events = new Set(Object.values(progressEvents));
  return {
    progressEvents,
    // The end of an operation whose answer came without its final payload, in the shell's words.
    endedUnseen: (shell.names.texts && shell.names.texts.operationEnded) || '',
    invoke(cmd, args) {
      if (!commands.has(cmd)) return Promise.reject('Command ' + cmd + ' is not a launcher command');
      return args === undefined ? shell.invoke(cmd) : shell.invoke(cmd, args);
    },
    listen(event, handler) {
      if (!events.has(event)) return Promise.reject('Event ' + event + ' is not a launcher event');
      return shell.listen(event, handler);
    },
  };
}

// One run of a long operation, and the one place on the page that decides it
// has ended. It listens to the progress event before invoking, hands
// `onProgress` every payload up to the final one (`done` true) and settles on
// that. Where the shell will say no more without a final payload (the listen
// or the invocation refused, or the invocation answered, which comes after
// the run's last payload), an error payload in the shell's words stands in.
// What comes after the end is dropped: the answer, and the rest of the batch
// (another run's payloads on the same event reach this listener until the
// batch is over). Without invoking, it follows a run already going.
function runOperation(channel, cmd, args, onProgress, invoked = true) {
  return new Promise((resolve) => {
    let finished = false;
    let unlisten = null;
    const deliver = (payload) => {
      if (finished) return;
      const p = payload && typeof payload === 'object' ? payload : {};
      if (p.done === true) {
        finished = true;
        if (unlisten) drop(unlisten);
      }
      // A handler that throws must not lose the payloads after it, nor the end.
      try {
        if (onProgress) onProgress(p);
      } catch (err) {
        reportLater(err);
      }
      if (finished) resolve(p);
    };
    const closed = (reason) => deliver({ done: true, error: textOf(reason) || 'The operation failed.' });
    if (!Object.prototype.hasOwnProperty.call(channel.progressEvents, cmd)) {
      closed('Command ' + cmd + ' is not a launcher operation');
      return;
    }
    channel
      .listen(channel.progressEvents[cmd], (ev) => deliver(ev ? ev.payload : undefined))
      .then((fn) => {
        unlisten = fn;
        if (finished) {
          drop(fn);
          return;
        }
        if (!invoked) return;
        channel.invoke(cmd, args).then(() => closed(channel.endedUnseen), closed);
      }, closed);
  });
}

// Calls `fn` (an unsubscription) with whatever it throws or rejects dropped.
function drop(fn) {
  return Promise.resolve()
    .then(fn)
    .catch(() => {});
}

export function makeBridge(shell) {
  const channel = channelOf(shell);
  const invoke = (cmd, args) => channel.invoke(cmd, args);
  const runOp = (cmd, args, onProgress, invoked) => runOperation(channel, cmd, args, onProgress, invoked);

  return {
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
    // Tells a screen reader a text, answered nothing.
    announce: (text) => shell.announce(text),
    // The four operations, each a promise of its final payload (see runOperation).
    startFullScan: (onProgress) => runOp('start_full_scan', undefined, onProgress),
    startRepair: (filesToRepair, onProgress) => runOp('start_repair', { filesToRepair }, onProgress),
    startMoveDirectory: (newDir, onProgress) => runOp('start_move_directory', { newDir }, onProgress),
    startInstallFromSwg: (sourceDir, destDir, onProgress) => runOp('start_install_from_swg', { sourceDir, destDir }, onProgress),
    // The long operations running when this page was loaded afresh (each
    // `{command, args, event, payload, failed, flagged}`), and the follow of
    // one to its end: the same promise of its final payload as its start.
    running: Array.isArray(shell.running) ? shell.running : [],
    follow: (cmd, onProgress) => runOp(cmd, undefined, onProgress, false),
  };
}
