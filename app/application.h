#pragma once

// Process entry of the application: prepares the toolkit, theme and QML types, runs the event loop,
// and shuts down in order. Returns the event loop's exit code.
int runZelkTool(int argc, char *argv[]);
