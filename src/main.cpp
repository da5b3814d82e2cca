// SPDX-FileCopyrightText: 2026 The hello authors
// SPDX-License-Identifier: MIT
#include <csignal>
#include <cstdlib>
#include <iostream>

int main()
{
#ifdef SIGPIPE
    // A reader that has gone away must not kill us before the pause: the
    // write then merely fails. The pause itself starts with the disposition
    // we were given, as if the user had started it directly.
    const auto given = std::signal(SIGPIPE, SIG_IGN);
#endif
    // Flushed so that the greeting is on screen while the pause waits; a
    // terminal would otherwise hold it back until the end of the line.
    std::cout << "hello" << std::flush;
#ifdef SIGPIPE
    static_cast<void>(std::signal(SIGPIPE, given));
#endif
    // The command's status is its own affair: we end with 0 whatever it
    // was. Kept in a variable, since the C library asks for it to be used.
    // NOLINTNEXTLINE(cert-env33-c): running this fixed command is the job.
    [[maybe_unused]] const int status = std::system("PAUSE >> void");
    return 0;
}
