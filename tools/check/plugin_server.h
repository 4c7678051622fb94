// The helper's side of PluginSandbox: what the check does when started with
// --serve-plugin. It reads one request a line from standard input, makes the
// call, and writes one answer a line to standard output; an exception in the
// plug-in is reported as such and ends the helper at once (no error dialog).
#pragma once

// Serves requests until standard input closes; returns the helper's exit code.
int ServePlugin();
