#pragma once
// Everything that touches the game's executable in memory: the compatibility
// test, the patch table and the hooks the patched places reach.
