#pragma once
// The start-up sequence of the program.

class IPrompter;

struct TStartupOptions {
    bool RunMessageLoop = true; // tests stop before the loop
};

// Returns the process exit code.
int RunProgram(IPrompter& prompter, const TStartupOptions& options = {});
