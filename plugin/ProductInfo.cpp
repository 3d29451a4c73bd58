/*
 * Gathers what the product-information text reports: the host's path from /proc/self/exe, the OS
 * name from the os-release PRETTY_NAME (falling back to the kernel release), and the text itself,
 * built from fixed lines and the given host, OS, block size, sample rate and channel count.
 */
#include "plugin/ProductInfo.h"

#include "foundation/FileIO.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>

namespace
{
constexpr size_t kPathBufferSize = 2048;
} // namespace

std::string ProductInfo::hostPath()
{
    char buf[kPathBufferSize];
    // readlink writes no terminating NUL and cuts long paths silently: a full buffer is refused.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof(buf) - 1)
        return "unknown";
    buf[n] = '\0';
    return buf;
}

std::string ProductInfo::prettyName(const std::string& osRelease)
{
    static const std::string kKey = "PRETTY_NAME=";
    for (const std::string& line : splitString(osRelease, '\n'))
    {
        // Only a line starting with the key counts, and the first such line decides the result.
        if (line.compare(0, kKey.size(), kKey) != 0)
            continue;
        std::string value = line.substr(kKey.size());
        // Trailing CR and spaces go before the quotes are judged: `"My OS 1.0" \r` becomes `"My OS
        // 1.0"` and then `My OS 1.0`.
        while (!value.empty() && (value.back() == '\r' || value.back() == ' '))
            value.pop_back();
        // Quotes are removed only when both ends match, so `"x'` stays as it is.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        // Shell-style escapes inside double quotes: a backslash keeps the next character.
        std::string plain;
        for (size_t i = 0; i < value.size(); ++i)
        {
            // A lone trailing backslash is kept; `a\"b` becomes `a"b`.
            if (value[i] == '\\' && i + 1 < value.size())
                ++i;
            plain += value[i];
        }
        return plain;
    }
    return std::string();
}

std::string ProductInfo::osName()
{
    std::string name = prettyName(fileToString("/etc/os-release"));
    if (name.empty())
    {
        struct utsname u;
        // When uname fails as well, the name stays empty and the result is just "Linux ".
        if (::uname(&u) == 0)
            name = u.release;
    }
    return "Linux " + name;
}

std::string ProductInfo::text(const std::string& host, const std::string& os, int blockSize, float sampleRate,
                              int channels)
{
    std::string t;
    auto line = [&t](const std::string& s) { t += s + "\r\n"; };
    line("Product: Kelpa");
    line("Version: 2.0.0");
    line("Format: VST3");
    line("Arch: x86-64");
    line("Host: " + host);
    line("OS: " + os);
    line("Buffersize: " + std::to_string(blockSize));
    // The rate is truncated to whole hertz: 44100.9 shows as 44100.
    line("Samplerate: " + std::to_string(static_cast<int>(sampleRate)));
    line("Channels: " + std::to_string(channels));
    return t;
}
