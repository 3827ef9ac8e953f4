// The page's side of the game, run before the program starts: the command
// line from the query string, the saves kept in the browser's storage, the
// sound started by the first touch, and pausing while the tab is hidden.
var Module = typeof Module !== 'undefined' ? Module : {};

// ?scene=Level3&seed=7&autopilot&ads=off -> --scene Level3 --seed 7 --autopilot --ads off
Module['arguments'] = (function () {
  var args = [];
  var query = location.search.replace(/^\?/, '');
  if (!query) return args;
  query.split('&').forEach(function (part) {
    if (!part) return;
    var eq = part.indexOf('=');
    var key = decodeURIComponent((eq < 0 ? part : part.slice(0, eq)).replace(/\+/g, ' '));
    args.push(key.indexOf('-') === 0 ? key : '--' + key);
    if (eq >= 0) args.push(decodeURIComponent(part.slice(eq + 1).replace(/\+/g, ' ')));
  });
  return args;
})();

Module['canvas'] = document.getElementById('canvas');
Module['print'] = function (text) { console.log(text); };
Module['printErr'] = function (text) { console.warn(text); };
Module['setStatus'] = function (text) {
  var el = document.getElementById('status');
  if (el) el.textContent = text;
};
Module['onExit'] = function (code) {
  Module.endzoneExitCode = code;
  Module.endzoneSaveSoon();
};
Module['onAbort'] = function (what) {
  Module.setStatus('The game stopped: ' + what);
};

// The saves: the same store in the same folder as on the desktop, kept in
// IndexedDB. SQLite's syncs (each write the store makes) copy the folder
// there; a browser that refuses its storage (private mode, quota) leaves the
// game playing from memory, which the page says once.
var endzoneDataDir = '/home/web_user/.local/share/endzone';
Module.endzoneSaves = 'loading';
Module.endzoneNotice = function (text) {
  if (Module.endzoneNoticeShown) return;
  Module.endzoneNoticeShown = true;
  console.warn(text);
  var el = document.getElementById('notice');
  if (el) {
    el.textContent = text;
    el.style.display = 'block';
    setTimeout(function () { el.style.display = 'none'; }, 6000);
  }
};
// The copy starts after the frame that wrote (its transaction and journal
// are done then) and one runs at a time; a failed copy is tried again with
// the next write, and the third failure in a row gives up on the storage.
Module.endzoneSaveSoon = function () {
  if (Module.endzoneSaves !== 'browser') return;
  if (Module.endzoneSyncing || Module.endzoneSyncQueued) {
    Module.endzoneSyncAgain = true;
    return;
  }
  Module.endzoneSyncQueued = true;
  setTimeout(function () {
    Module.endzoneSyncQueued = false;
    Module.endzoneSyncing = true;
    FS.syncfs(false, function (err) {
      Module.endzoneSyncing = false;
      if (err) {
        Module.endzoneSyncFailures = (Module.endzoneSyncFailures || 0) + 1;
        console.warn('endzone: copying the saves to the browser failed: ' + err);
        if (Module.endzoneSyncFailures >= 3) {
          Module.endzoneSaves = 'memory';
          Module.endzoneNotice('Saves are kept for this visit only: the browser refused its storage.');
          return;
        }
      } else {
        Module.endzoneSyncFailures = 0;
        Module.endzoneSyncCount = (Module.endzoneSyncCount || 0) + 1;
      }
      if (Module.endzoneSyncAgain) {
        Module.endzoneSyncAgain = false;
        Module.endzoneSaveSoon();
      }
    });
  }, 0);
};
Module['preRun'] = (Module['preRun'] || []).concat([function () {
  FS.mkdirTree(endzoneDataDir);
  var refused = function () {
    Module.endzoneSaves = 'memory';
    Module.endzoneNotice('Saves are kept for this visit only: the browser refuses its storage.');
  };
  try {
    if (!window.indexedDB) throw new Error('no IndexedDB');
    FS.mount(IDBFS, {}, endzoneDataDir);
  } catch (e) {
    refused();
    return;
  }
  addRunDependency('endzone-saves');
  FS.syncfs(true, function (err) {
    if (err) refused();
    else Module.endzoneSaves = 'browser';
    removeRunDependency('endzone-saves');
  });
}]);
window.addEventListener('pagehide', function () { Module.endzoneSaveSoon(); });

// Browsers start sound only from a touch, click or key.
function endzoneAudioContexts() {
  var list = [];
  if (typeof AL !== 'undefined' && AL.contexts) {
    for (var id in AL.contexts) {
      var c = AL.contexts[id];
      if (c && c.audioCtx) list.push(c.audioCtx);
    }
  }
  return list;
}
['touchstart', 'touchend', 'mousedown', 'keydown'].forEach(function (type) {
  window.addEventListener(type, function () {
    if (document.hidden) return;
    endzoneAudioContexts().forEach(function (ctx) {
      if (ctx.state === 'suspended') ctx.resume();
    });
  }, true);
});

// A hidden tab pauses the game (the frame loop skips its frames, so game
// time and physics wait) and mutes it; shown again, both go on. Not the
// runtime's own pause: with an exiting runtime it ends the program.
document.addEventListener('visibilitychange', function () {
  var hidden = document.hidden;
  endzoneAudioContexts().forEach(function (ctx) {
    if (hidden) ctx.suspend();
    else ctx.resume();
  });
  Module.endzonePaused = hidden;
  if (hidden) Module.endzoneSaveSoon();
});
