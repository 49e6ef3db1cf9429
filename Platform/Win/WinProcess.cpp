/*
 * Starts a program and leaves a detached thread to wait for it, so the caller never blocks on its
 * end. The thread hands the raw wait status to the callback, and the other two functions turn such
 * a status into a text or a yes or no.
 */
#include "WinProcess.h"

#include <spawn.h>
#include <sys/wait.h>

#include <thread>

extern char** environ;

namespace Win {

bool SpawnProgram(const std::vector<std::string>& arguments, const std::string& folder,
                  std::function<void(int status)> ended) {
    if (arguments.empty()) return false;
    std::vector<char*> argv;
    // The pointers borrow from the argument strings, which outlive the spawn call.
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = 0;
    int result = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) return false;
    // The callback runs on this thread, not the caller's, so what it captures must stay valid
    // until the program ends.
    std::thread([pid, ended = std::move(ended)] {
        int status = 0;
        if (waitpid(pid, &status, 0) == pid && ended) ended(status);
    }).detach();
    return true;
}

std::string ProgramEndReason(int status) {
    // An exit code has meaning only when no signal ended the program.
    if (WIFSIGNALED(status)) return "was stopped by signal " + std::to_string(WTERMSIG(status));
    const int code = WEXITSTATUS(status);
    std::string why = "ended with exit code " + std::to_string(code);
    // The exit codes of the freedesktop opener.
    static const char* const reasons[] = {"", "its command line was wrong", "the file does not exist",
                                          "no program for this kind of file was found",
                                          "the program for this kind of file failed"};
    if (code >= 1 && code <= 4) why += " (" + std::string(reasons[code]) + ")";
    return why;
}

bool EndedCleanly(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

}  // namespace Win
