// What the rest of the toolkit asks of the application object.
#pragma once

#include <functional>

#include "platform/vcl/Vcl.h"

namespace vcl::detail {

// Runs an event handler; an Exception that escapes it is shown in the
// application's standard exception box, and the program goes on.
void CallEventHandler(const std::function<void()>& handler);
// The main form has closed: the message loop ends.
void EndMessageLoop();
// PostQuitMessage: the message loop ends with this exit code. Any thread.
void QuitMessageLoop(int exitCode);
// A form object is being deleted: the application forgets it.
void FormGone(TForm* form);
// The program's own name, as the application's title ("Halvern").
AnsiString ProgramName();
// The command line the toolkit starts with: the program's identity (see
// ProgramIdentity.h), nothing of the real one. Valid for the process's life.
char** ToolkitArguments(int& argc);
// Names the application, its desktop entry and its icon; once the toolkit runs.
void ApplyProgramIdentity();

}  // namespace vcl::detail
