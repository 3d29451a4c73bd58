#pragma once

#include <vector>

// Whole-file decoding of WAV, AIFF and FLAC files (and whatever else the decoding library
// reads) into 32-bit float samples at the file's own sample rate and channel count.
//
// Audio files are outside input: a file that cannot be decoded, whose sample rate lies outside
// kAudioFileMinRate..kAudioFileMaxRate or that holds a non-finite sample gives no channels and
// a sample rate and channel count of 0. The length a header claims is only a
// hint: reading stops at the real end of the data and after kAudioFileMaxSamples samples
// (all channels together), so a lying or huge file never costs more than that.

constexpr int kAudioFileMinRate = 8000;
constexpr int kAudioFileMaxRate = 768000;
constexpr long long kAudioFileMaxSamples = 1LL << 24; // 64 MB of floats, minutes of audio

// Decodes the file at path. On success out holds one vector per output channel (all as long
// as the number of frames read), *sampleRate the file's rate in Hz and *channels the number of
// output channels: 1 when mono is true (the average of all channels), else the file's count.
// Either pointer may be null. On failure out has no channels and both report 0.
// UI thread.
void decodeAudioFile(const char* path, float* sampleRate, int* channels, std::vector<std::vector<float>>& out,
                     bool mono);

// Channel 0 of decodeAudioFile with the same arguments; empty when the decode failed.
// UI thread.
std::vector<float> audioFileToVector(const char* path, float* sampleRate, bool mono, int* channels = nullptr);
