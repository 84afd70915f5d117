/*
 * Starts a program from the folder of the running executable, feeds its standard input from a
 * string and reads its standard output and error through pipes. Start makes three inheritable
 * pipes, keeps this process's ends from being inherited, passes the child's ends to
 * hostkit::StartChild and then closes them here. It writes the whole input and closes the write
 * end, so the child reaches the end of its input. Poll waits for the process and drains both
 * pipes. The destructor ends a child that is still running before it closes every handle.
 */
#include "tests/wine/piped_program.h"

#include "tools/hostkit/supervisor/child_process.h"

std::string ProgramBesideThisOne(const std::string& name) {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, length);
  // Keeps everything up to and including the last slash or backslash, so a module path
  // "C:\t\plughost.exe" leaves "C:\t\" for the name to follow; with neither, npos + 1 is 0 and the
  // whole path is erased.
  folder.erase(folder.find_last_of("\\/") + 1);
  return folder + name;
}

PipedProgram::~PipedProgram() {
  // WaitForEnd(0) only asks; a child still running is terminated and waited for, so no process
  // outlives the object whose handles are closed below.
  if (process_.hProcess != nullptr && !WaitForEnd(0)) Terminate();
  for (HANDLE handle : {process_.hProcess, process_.hThread, out_, err_}) {
    if (handle != nullptr) CloseHandle(handle);
  }
}

bool PipedProgram::Start(const std::string& program, const std::string& arguments,
                         const std::string& input, std::string& error) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE inRead = nullptr;
  HANDLE inWrite = nullptr;
  HANDLE outWrite = nullptr;
  HANDLE errWrite = nullptr;
  if (!CreatePipe(&inRead, &inWrite, &inheritable, 0) ||
      !CreatePipe(&out_, &outWrite, &inheritable, 0) ||
      !CreatePipe(&err_, &errWrite, &inheritable, 0)) {
    error = "CreatePipe failed";
    for (HANDLE made : {inRead, inWrite, outWrite, errWrite}) {
      if (made != nullptr) CloseHandle(made);
    }
    return false;
  }
  // Otherwise the child would also inherit the write end of its own input and would never see that
  // input end.
  for (HANDLE ours : {inWrite, out_, err_}) SetHandleInformation(ours, HANDLE_FLAG_INHERIT, 0);

  commandLine_ = "\"" + ProgramBesideThisOne(program) + "\"";
  if (!arguments.empty()) commandLine_ += " " + arguments;
  const bool started = hostkit::StartChild(commandLine_, inRead, outWrite, errWrite, 0, process_);
  // With the child's ends closed here, only the child holds the write ends of the output pipes, so
  // they break when it exits.
  for (HANDLE theirs : {inRead, outWrite, errWrite}) CloseHandle(theirs);
  if (!started) {
    error = "cannot start " + commandLine_ + " (error " + std::to_string(GetLastError()) + ")";
    CloseHandle(inWrite);
    // Cleared so the destructor neither waits on nor closes handles that StartChild did not fill.
    process_ = {};
    return false;
  }
  DWORD written = 0;
  if (!input.empty()) {
    WriteFile(inWrite, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
  }
  // Closed even when there is no input, which gives the child an empty standard input at once.
  CloseHandle(inWrite);
  return true;
}

bool PipedProgram::Poll(DWORD waitMs, std::string& out, std::string& err) {
  // Waits first, then drains, so output written just before the exit is not missed.
  const bool ended = WaitForEnd(waitMs);
  hostkit::DrainPipe(out_, out);
  hostkit::DrainPipe(err_, err);
  return ended;
}

bool PipedProgram::WaitForEnd(DWORD waitMs) const {
  return WaitForSingleObject(process_.hProcess, waitMs) == WAIT_OBJECT_0;
}

void PipedProgram::Terminate() const {
  TerminateProcess(process_.hProcess, 1);
  WaitForSingleObject(process_.hProcess, INFINITE);
}

DWORD PipedProgram::exitCode() const {
  DWORD code = 0;
  GetExitCodeProcess(process_.hProcess, &code);
  return code;
}
