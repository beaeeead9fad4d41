#pragma once
// The texture-extension switch of the attach sequence. Reads Thief2Extensions
// into `settings` and reduces it to 2 (installed) or 0 (off); any value other
// than 0, 1 or 2 ends the process with exit code -1 and no message.
void enableTextureExtensions();

// The last lines of morva.log about textures, at detach: why replacement was
// off, or the summary of the mission the game was in. Formats on the stack
// from plain counters and static text, so the end of the process may run it.
void logReplacementSummaryAtExit() noexcept;
