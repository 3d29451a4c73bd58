#pragma once
// What the product-information text says about the system around the plug-in: the host's
// executable and the operating system. Read from the system directly, never through a shell.

#include <string>

class ProductInfo
{
public:
    // Full path of the running executable (the host); "unknown" when it cannot be read. UI thread.
    static std::string hostPath();
    // "Linux " and the distribution's PRETTY_NAME from /etc/os-release, or the kernel release
    // when that file is missing or names none. UI thread.
    static std::string osName();
    // The PRETTY_NAME value of os-release text (quotes and escapes removed), empty when absent.
    // Any thread.
    static std::string prettyName(const std::string& osRelease);
    // The whole text, each line ended by "\r\n". Any thread.
    static std::string text(const std::string& host, const std::string& os, int blockSize, float sampleRate,
                            int channels);
};
