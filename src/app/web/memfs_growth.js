// Linked after the module's own code (--post-js). The in-memory file system grows a large file by an
// eighth at a time, copying it whole each time: a scratch file of half a gigabyte (a large export's
// meshes' extras wait in one) was copied some forty times over. Doubling copies it about twice.
MEMFS.expandFileStorage = function (node, newCapacity) {
  var prevCapacity = node.contents ? node.contents.length : 0;
  if (prevCapacity >= newCapacity) return;
  newCapacity = Math.max(newCapacity, prevCapacity * 2, 256);
  var oldContents = node.contents;
  node.contents = new Uint8Array(newCapacity);
  if (node.usedBytes > 0) node.contents.set(oldContents.subarray(0, node.usedBytes), 0);
};
