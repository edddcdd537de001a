#pragma once

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cstring>

namespace testsupport
{
/** Makes a Unix-domain socket at the file's place, as a program listening there leaves it
    behind (bound, then closed: the socket file stays). A socket's address holds at most 107
    bytes, so the file is reached through a descriptor of its folder, whatever the folder's
    path. True when the socket is there. */
inline bool makeSocketFile (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    const int folder = ::open (file.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return false;
    const auto path = "/proc/self/fd/" + juce::String (folder) + "/" + file.getFileName();
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    bool bound = false;
    if (path.getNumBytesAsUTF8() < sizeof (address.sun_path))
    {
        std::memcpy (address.sun_path, path.toRawUTF8(), path.getNumBytesAsUTF8());
        const int socket = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        bound = socket >= 0 && ::bind (socket, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0;
        if (socket >= 0)
            ::close (socket);
    }
    ::close (folder);
    return bound;
}

/** True when a socket is at the file's place (its name not followed when it is a link). */
inline bool isSocketFile (const juce::File& file)
{
    struct stat info {};
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISSOCK (info.st_mode);
}
/** Removes a socket file. juce::File takes a socket for a folder and cannot delete one, so a
    test removes what it made itself. */
inline void removeSocketFile (const juce::File& file)
{
    if (isSocketFile (file))
        ::unlink (file.getFullPathName().toRawUTF8());
}
} // namespace testsupport
