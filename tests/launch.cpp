// SPDX-FileCopyrightText: 2026 The hello authors
// SPDX-License-Identifier: MIT
// Test launcher: starts a program in a console window of its own, as
// Explorer does for a double-click, and then looks at and works that console
// on request, through the documented console API only.
//
// Usage: launch [--hold] PROGRAM. Once the console is there it answers
// "started"; with --hold it stays attached to it, so that the console
// outlives the program and can be read afterwards. Then one request a line
// on standard input, each answered on standard output with lines ending in
// "end":
//   screen  the cursor ("cursor X Y") and every line of the screen buffer,
//           trailing blanks cut off, between bars: "|hello|"
//   key     one key press and release of 'x' in the console's input
//   close   what the window's close button sends it
//   wait S  the exit status after at most S seconds ("exit N"), or "running"
// At the end of its input it ends the program, if that still runs.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

PROCESS_INFORMATION child;
bool held = false;

void answer(const std::string &text)
{
    std::fputs(text.c_str(), stdout);
    std::fputs("\nend\n", stdout);
    static_cast<void>(std::fflush(stdout));
}

std::string failed(const char *what)
{
    return std::string("error: ") + what + " failed, code " +
           std::to_string(GetLastError());
}

// The console belongs to the program; we join it only for a request, so
// that its Ctrl+C and close events reach the program alone. It is there only
// once the program has started to run, and a program that ends at once ends
// it soon after, so we try often.
bool attach_now()
{
    for (int tries = 0; tries < 10000; ++tries) {
        if (AttachConsole(child.dwProcessId) != 0) {
            return true;
        }
        if (WaitForSingleObject(child.hProcess, 1) == WAIT_OBJECT_0) {
            return false; // ended, and its console with it
        }
    }
    return false;
}

bool attach()
{
    return held || attach_now();
}

void detach()
{
    if (!held) {
        static_cast<void>(FreeConsole());
    }
}

HANDLE open_console(const char *name)
{
    return CreateFileA(name, GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                       nullptr);
}

std::string screen()
{
    const HANDLE out = open_console("CONOUT$");
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (out == INVALID_HANDLE_VALUE || GetConsoleScreenBufferInfo(out, &info) == 0) {
        return failed("reading the screen buffer");
    }
    std::string text = "cursor " + std::to_string(info.dwCursorPosition.X) + " " +
                       std::to_string(info.dwCursorPosition.Y);
    std::vector<char> line(static_cast<std::size_t>(info.dwSize.X));
    for (SHORT y = 0; y < info.dwSize.Y; ++y) {
        DWORD got = 0;
        if (ReadConsoleOutputCharacterA(out, line.data(), static_cast<DWORD>(line.size()),
                                        COORD{0, y}, &got) == 0) {
            return failed("reading a line");
        }
        while (got > 0 && line[got - 1] == ' ') {
            --got;
        }
        text += "\n|" + std::string(line.data(), got) + "|";
    }
    static_cast<void>(CloseHandle(out));
    return text;
}

std::string key()
{
    const HANDLE in = open_console("CONIN$");
    INPUT_RECORD press[2] = {};
    for (int i = 0; i < 2; ++i) {
        press[i].EventType = KEY_EVENT;
        press[i].Event.KeyEvent.bKeyDown = i == 0 ? TRUE : FALSE;
        press[i].Event.KeyEvent.wRepeatCount = 1;
        press[i].Event.KeyEvent.wVirtualKeyCode = 'X';
        press[i].Event.KeyEvent.wVirtualScanCode =
            static_cast<WORD>(MapVirtualKeyA('X', MAPVK_VK_TO_VSC));
        press[i].Event.KeyEvent.uChar.AsciiChar = 'x';
    }
    DWORD written = 0;
    const bool done = in != INVALID_HANDLE_VALUE &&
                      WriteConsoleInputA(in, press, 2, &written) != 0 && written == 2;
    static_cast<void>(CloseHandle(in));
    return done ? "pressed" : failed("writing the key");
}

std::string close()
{
    const HWND window = GetConsoleWindow();
    detach();
    if (window == nullptr) {
        return failed("finding the console window");
    }
    return PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0) != 0 ? "closed"
                                                                : failed("closing");
}

std::string wait(DWORD seconds)
{
    if (WaitForSingleObject(child.hProcess, seconds * 1000) != WAIT_OBJECT_0) {
        return "running";
    }
    DWORD status = 0;
    static_cast<void>(GetExitCodeProcess(child.hProcess, &status));
    return "exit " + std::to_string(status);
}

} // namespace

int main(int argc, char **argv)
{
    held = argc == 3 && std::strcmp(argv[1], "--hold") == 0;
    if (argc != (held ? 3 : 2)) {
        std::fputs("usage: launch [--hold] PROGRAM\n", stderr);
        return 2;
    }
    const char *program = argv[argc - 1];
    // Lines end in LF alone, as the shell reading them expects.
    static_cast<void>(_setmode(_fileno(stdin), _O_BINARY));
    static_cast<void>(_setmode(_fileno(stdout), _O_BINARY));
    // Our own console, if any, would stand in the way of joining the
    // program's.
    static_cast<void>(FreeConsole());
    STARTUPINFOA start = {};
    start.cb = sizeof start;
    std::string command = std::string("\"") + program + "\"";
    // In a job of its own, so that what it starts ends with it: the job is
    // ended when we end, and so is everything in it.
    const HANDLE job = CreateJobObjectA(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job == nullptr ||
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits,
                                sizeof limits) == 0 ||
        CreateProcessA(program, &command[0], nullptr, nullptr, FALSE,
                       CREATE_NEW_CONSOLE | CREATE_SUSPENDED, nullptr, nullptr, &start,
                       &child) == 0 ||
        AssignProcessToJobObject(job, child.hProcess) == 0 ||
        ResumeThread(child.hThread) == static_cast<DWORD>(-1)) {
        std::fprintf(stderr, "launch: cannot start %s: code %lu\n", program,
                     GetLastError());
        return 1;
    }
    const bool attached = attach_now();
    detach();
    answer(attached ? "started" : failed("joining the console"));

    char request[64];
    while (std::fgets(request, sizeof request, stdin) != nullptr) {
        request[std::strcspn(request, "\r\n")] = '\0';
        if (std::strncmp(request, "wait ", 5) == 0) {
            answer(wait(static_cast<DWORD>(std::strtoul(request + 5, nullptr, 10))));
            continue;
        }
        if (!attach()) {
            answer(failed("joining the console"));
            continue;
        }
        if (std::strcmp(request, "screen") == 0) {
            answer(screen());
        } else if (std::strcmp(request, "key") == 0) {
            answer(key());
        } else if (std::strcmp(request, "close") == 0) {
            answer(close());
            continue;
        } else {
            answer(std::string("error: no request ") + request);
        }
        detach();
    }
    // Nothing outlives the test that started it.
    static_cast<void>(TerminateJobObject(job, 1));
    static_cast<void>(WaitForSingleObject(child.hProcess, INFINITE));
    return 0;
}
