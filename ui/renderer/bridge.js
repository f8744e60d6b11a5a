// The bridge `window.halvorn`: one method per command of the launcher, over the
// shell's global script interface. The names the page may use are the shell's
// own (its command list and the progress event of each long operation, handed
// over with the interface); any other name is refused before it is sent.

import { textOf, reportLater } from './base.js';

export function makeBridge(shell) {
  const commands = new Set(shell.names.commands);
  const progressEvents = shell.names.events; // command -> its progress event
  const events = new Set(Object.values(progressEvents));
  // The end of an operation whose answer came without its final payload, in the shell's words.
  const endedUnseen = (shell.names.texts && shell.names.texts.operationEnded) || '';

  function invoke(cmd, args) {
    if (!commands.has(cmd)) return Promise.reject('Command ' + cmd + ' is not a launcher command');
    return args === undefined ? shell.invoke(cmd) : shell.invoke(cmd, args);
  }

  function listen(event, handler) {
    if (!events.has(event)) return Promise.reject('Event ' + event + ' is not a launcher event');
    return shell.listen(event, handler);
  }

  // The shell's side of one run of a long operation: subscribes to its
  // progress event before invoking it, then hands `listener.payload` every
  // payload in arrival order. When the shell will say nothing more of the run
  // (the subscription or the invocation was refused, or the invocation was
  // answered, which it is only after the run's last payload), `listener.closed`
  // is given the shell's text for a run that ended unseen. Which payload ends
  // the run is the listener's to decide, not the bridge's. Without invoking, it
  // only listens to a run already going (one the shell handed to this page).
  // Returns the function that ends the subscription; nothing reaches the
  // listener after it.
  function runOperation(cmd, args, listener, invoked = true) {
    let stopped = false;
    let unlisten = null;
    const drop = (fn) =>
      Promise.resolve()
        .then(fn)
        .catch(() => {});
    const stop = () => {
      if (stopped) return;
      stopped = true;
      if (unlisten) drop(unlisten);
    };
    // A listener that throws must not lose the payloads after it.
    const tell = (fn) => {
      if (stopped) return;
      try {
        fn();
      } catch (err) {
        reportLater(err);
      }
    };
    const closed = (reason) => tell(() => listener.closed(textOf(reason)));
    const deliver = (payload) => tell(() => listener.payload(payload && typeof payload === 'object' ? payload : {}));
    if (!Object.prototype.hasOwnProperty.call(progressEvents, cmd)) {
      // Told once the caller holds `stop`, as every other word of the shell is.
      Promise.resolve().then(() => closed('Command ' + cmd + ' is not a launcher operation'));
      return stop;
    }
    listen(progressEvents[cmd], (ev) => deliver(ev ? ev.payload : undefined)).then((fn) => {
      unlisten = fn;
      if (stopped) {
        drop(fn);
        return;
      }
      if (!invoked) return;
      invoke(cmd, args).then(() => closed(endedUnseen), closed);
    }, closed);
    return stop;
  }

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
    // The four operations: each hands its run to `listener` (see runOperation).
    startFullScan: (listener) => runOperation('start_full_scan', undefined, listener),
    startRepair: (filesToRepair, listener) => runOperation('start_repair', { filesToRepair }, listener),
    startMoveDirectory: (newDir, listener) => runOperation('start_move_directory', { newDir }, listener),
    startInstallFromSwg: (sourceDir, destDir, listener) => runOperation('start_install_from_swg', { sourceDir, destDir }, listener),
    // The long operations that were running when this page was loaded afresh
    // (each `{command, args, event, payload, failed, flagged}`), and how to
    // listen to one of them as to one this page started.
    running: Array.isArray(shell.running) ? shell.running : [],
    followRunning: (cmd, listener) => runOperation(cmd, undefined, listener, false),
  };
}
