// SQLite syncs after each write the store makes: in the page that is when
// the save folder is copied to the browser's storage (no waiting: the copy
// runs beside the game, and the next sync queues behind it).
mergeInto(LibraryManager.library, {
  fd_sync__deps: ['$SYSCALLS'],
  fd_sync: function (fd) {
    var stream = SYSCALLS.getStreamFromFD(fd);
    if (stream.node.mount.type.syncfs && Module.endzoneSaveSoon) Module.endzoneSaveSoon();
    return 0;
  },
});
