// Builds the factory sound library and presets at build time: the drum recordings of the
// Hydrogen drum machine's GMRockKit and TR808EmulationKit (GPL-2+, Debian's hydrogen-data) are
// analysed into sounds with the plug-in's own analysis, and a few kits with patterns are saved
// with the plug-in's own preset writer.
//
//   kelpa_factory <drumkits folder> <staging folder>
//
// Everything is written below <staging>/Quillmark/ ("Kelpa Sounds/Factory/" and
// "Kelpa Presets/Factory/"); the build script installs those two folders for the user.
// Every sound's path holds exactly one category word of the dice, its own.

#include "foundation/FileIO.h"
#include "model/AudioFile.h"
#include "model/GridGram.h"
#include "plugin/PulseGarden.h"
#include "plugin/RandomKit.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
// Prefix shared by sound names and preset file names. makeSound writes each sound under it, and
// makePreset resolves every kit sound against it too, so "Rock/kick hard" becomes
// "Factory/Rock/kick hard" on both sides.
constexpr const char* kFolder = "Factory/";

// One row gives one written sound. The same file may appear in two rows, once plain and once
// reversed, as long as the names differ.
struct Source
{
    const char* file; // relative to the drumkits folder
    const char* name; // sound name inside "Factory/", category word first
    // makeSound applies the reversal to the analysed sound with reflect(0), after adaptFromPcm,
    // not to the samples read from the file.
    bool reversed;    // mirrored in time: an effect sound made from a recording
};

// Soft, medium and hard hits of the acoustic kit, and the whole electronic kit.
const Source kSources[] = {
    {"GMRockKit/Kick-Soft.wav", "Rock/kick soft", false},
    {"GMRockKit/Kick-Med.wav", "Rock/kick medium", false},
    {"GMRockKit/Kick-Hard.wav", "Rock/kick hard", false},
    {"GMRockKit/SideStick-Soft.wav", "Rock/rim side stick soft", false},
    {"GMRockKit/SideStick-Hard.wav", "Rock/rim side stick hard", false},
    {"GMRockKit/SnareRimshot-Med.wav", "Rock/rim shot medium", false},
    {"GMRockKit/SnareRimshot-Hard.wav", "Rock/rim shot hard", false},
    {"GMRockKit/Snare-Soft.wav", "Rock/snare soft", false},
    {"GMRockKit/Snare-Med.wav", "Rock/snare medium", false},
    {"GMRockKit/Snare-Hard.wav", "Rock/snare hard", false},
    {"GMRockKit/HandClap.wav", "Rock/clap hands", false},
    {"GMRockKit/Cowbell-Med.wav", "Rock/percussion cowbell medium", false},
    {"GMRockKit/Cowbell-Hard.wav", "Rock/percussion cowbell hard", false},
    {"GMRockKit/Tom1-Med.wav", "Rock/tom high medium", false},
    {"GMRockKit/Tom1-Hard.wav", "Rock/tom high hard", false},
    {"GMRockKit/Tom2-Med.wav", "Rock/tom middle medium", false},
    {"GMRockKit/Tom2-Hard.wav", "Rock/tom middle hard", false},
    {"GMRockKit/TomFloor-Med.wav", "Rock/tom floor medium", false},
    {"GMRockKit/TomFloor-Hard.wav", "Rock/tom floor hard", false},
    {"GMRockKit/HatClosed-Soft.wav", "Rock/hihat closed soft", false},
    {"GMRockKit/HatClosed-Med.wav", "Rock/hihat closed medium", false},
    {"GMRockKit/HatClosed-Hard.wav", "Rock/hihat closed hard", false},
    {"GMRockKit/HatPedal-Med.wav", "Rock/hihat pedal medium", false},
    {"GMRockKit/HatSemiOpen-Med.wav", "Rock/hihat half open medium", false},
    {"GMRockKit/HatOpen-Med.wav", "Rock/hihat open medium", false},
    {"GMRockKit/HatOpen-Hard.wav", "Rock/hihat open hard", false},
    {"GMRockKit/Crash-Med.wav", "Rock/cymbal crash medium", false},
    {"GMRockKit/Crash-Hard.wav", "Rock/cymbal crash hard", false},
    {"GMRockKit/Splash-Med.wav", "Rock/cymbal splash medium", false},
    {"GMRockKit/Ride-Med.wav", "Rock/cymbal ride medium", false},
    {"GMRockKit/24Ride-3.wav", "Rock/cymbal ride large", false},
    {"GMRockKit/Bell-Med.wav", "Rock/cymbal ride bell medium", false},
    {"GMRockKit/Crash-Hard.wav", "Rock/fx reversed crash", true},
    {"GMRockKit/Splash-Hard.wav", "Rock/fx reversed splash", true},
    {"TR808EmulationKit/808_Kick_Long.flac", "808/kick long", false},
    {"TR808EmulationKit/808_Kick_Short.flac", "808/kick short", false},
    {"TR808EmulationKit/808_Snare_1.flac", "808/snare one", false},
    {"TR808EmulationKit/808_Snare_2.flac", "808/snare two", false},
    {"TR808EmulationKit/808_Clap.flac", "808/clap", false},
    {"TR808EmulationKit/808_Clave.flac", "808/percussion clave", false},
    {"TR808EmulationKit/808_Conga.flac", "808/percussion conga", false},
    {"TR808EmulationKit/808_Cowbell.flac", "808/percussion cowbell", false},
    {"TR808EmulationKit/808_Shaker.flac", "808/percussion shaker", false},
    {"TR808EmulationKit/808_Tom_Hi.flac", "808/tom high", false},
    {"TR808EmulationKit/808_Tom_Mid.flac", "808/tom middle", false},
    {"TR808EmulationKit/808_Tom_Low.flac", "808/tom low", false},
    {"TR808EmulationKit/808_Hat_Closed.flac", "808/hihat closed", false},
    {"TR808EmulationKit/808_Hat_Pedal.flac", "808/hihat pedal", false},
    {"TR808EmulationKit/808_Hat_Open.flac", "808/hihat open", false},
    {"TR808EmulationKit/808_Cymbal.flac", "808/cymbal", false},
    {"TR808EmulationKit/808_Cymbal.flac", "808/fx reversed crash", true},
};

// A kit: two sounds per pad, and one bar per track ('x' hit, 'o' soft hit, '.' rest).
struct Kit
{
    // Becomes the preset's file name "<name>.kelpa" and appears in the error when a kit sound is
    // missing.
    const char* name;
    float bpm;
    // Written to kSwing unchanged: 0 in the two straight kits, and 30 and 10 in the swung ones.
    float swing;
    // Indexed [pad][layer]. Layer 0 is loaded into the pad's sound.a and layer 1 into sound.b, and
    // each name must match a kSources name exactly.
    const char* sounds[8][2];
    // Only the first 16 characters count, one per step, and a shorter string leaves the later
    // steps empty. Any character other than '.' or 'x' plays like 'o'.
    const char* steps[8];
};

// Every kit names 2 sounds for each of the 8 pads, plus 8 step strings of 16 characters. A name
// absent from kSources makes makePreset fail the whole run.
const Kit kKits[] = {
    {"Rock Steady",
     112.f,
     0.f,
     {{"Rock/kick hard", "Rock/kick medium"},
      {"Rock/rim side stick hard", "Rock/rim shot hard"},
      {"Rock/snare hard", "Rock/snare medium"},
      {"Rock/clap hands", "808/clap"},
      {"Rock/percussion cowbell medium", "Rock/percussion cowbell hard"},
      {"Rock/tom floor hard", "Rock/tom high hard"},
      {"Rock/hihat closed medium", "Rock/hihat open medium"},
      {"Rock/cymbal crash medium", "Rock/cymbal ride medium"}},
     {"x.....x.x.......", "................", "....x.......x..o", "................", "................",
      "..............o.", "x.o.x.o.x.o.x.o.", "x..............."}},
    {"Eight-O-Eight",
     118.f,
     0.f,
     {{"808/kick long", "808/kick short"},
      {"Rock/rim shot medium", "808/percussion clave"},
      {"808/snare one", "808/snare two"},
      {"808/clap", "Rock/clap hands"},
      {"808/percussion conga", "808/percussion cowbell"},
      {"808/tom middle", "808/tom low"},
      {"808/hihat closed", "808/hihat open"},
      {"808/cymbal", "808/fx reversed crash"}},
     {"x..x..x...x.....", "...........x....", "....x.......x...", "....x.......x...", "..o.....o..o....",
      "............x.o.", "x.x.x.x.x.x.x.xo", "x..............."}},
    {"Swing Brushes",
     96.f,
     30.f,
     {{"Rock/kick soft", "Rock/kick medium"},
      {"Rock/rim side stick soft", "Rock/rim side stick hard"},
      {"Rock/snare soft", "Rock/snare medium"},
      {"808/clap", "Rock/clap hands"},
      {"808/percussion shaker", "808/percussion clave"},
      {"Rock/tom middle medium", "Rock/tom high medium"},
      {"Rock/hihat pedal medium", "Rock/hihat closed soft"},
      {"Rock/cymbal ride large", "Rock/cymbal ride bell medium"}},
     {"x.......x.......", "....x.......x...", "......o.......o.", "................", "o.o.o.o.o.o.o.o.",
      "................", "....x.......x...", "x..x.xx..x.xx..x"}},
    {"Mixed Machines",
     124.f,
     10.f,
     {{"808/kick short", "Rock/kick hard"},
      {"Rock/rim shot hard", "Rock/rim side stick hard"},
      {"Rock/snare hard", "808/snare two"},
      {"808/clap", "Rock/clap hands"},
      {"808/percussion cowbell", "Rock/percussion cowbell hard"},
      {"808/tom high", "Rock/tom high hard"},
      {"Rock/hihat closed hard", "808/hihat closed"},
      {"Rock/fx reversed crash", "Rock/cymbal splash medium"}},
     {"x...x...x...x...", "..o.......o.....", "....x.......x...", "............x...", "..x...x...x...x.",
      "...............x", "xxoxxxoxxxoxxxox", "..............x."}},
};

// Prints the message with the program prefix to stderr and returns false, so a caller can report
// and bail out in one statement. main turns that false into exit status 1.
bool fail(const std::string& what)
{
    std::fprintf(stderr, "kelpa_factory: %s\n", what.c_str());
    return false;
}

// The name's own category word and no other may appear in its path.
bool categoryOk(const std::string& path)
{
    // Each category word is tested once, so a word occurring twice still counts 1. A path with no
    // category word, or with words of two categories, gives a count other than 1 and is rejected.
    int found = 0;
    for (const char* word : RandomKit::kSoundCategories)
        found += hasSubString(path, word, kAnywhere, true) ? 1 : 0;
    return found == 1;
}

bool makeSound(PulseGarden& plug, const std::string& drumkits, const Source& s)
{
    // Relative to the plug-in's sound folder. The category check sees it with ".blob" appended,
    // while writeSound receives it without the ending.
    const std::string rel = std::string(kFolder) + s.name;
    // Checked before the audio file is read, so a badly named row stops the run without any
    // analysis.
    if (!categoryOk(rel + ".blob"))
        return fail("sound name does not hold exactly one category word: " + rel);
    float rate = 0.f;
    // rate receives the file's sample rate and is handed on to the analysis. An empty result is
    // treated below as a failed read.
    const std::vector<float> pcm = audioFileToVector((drumkits + "/" + s.file).c_str(), &rate, true);
    GridGram sound;
    // pcm.empty() is tested first, so adaptFromPcm is never handed an empty buffer. Either failure
    // reports the full source path.
    if (pcm.empty() || !sound.adaptFromPcm(pcm, rate, true, false, 0))
        return fail("cannot analyse " + drumkits + "/" + s.file);
    if (s.reversed)
        sound.reflect(0);
    // A failed write stops the run before the later rows, and sounds already written are left in
    // place.
    if (!plug.writeSound(sound, rel, false))
        return fail("cannot write " + rel);
    return true;
}

// The one plug is reused for every kit, so the previous kit's notes are cleared first and all 16
// pad slots are reloaded. writePreset gets only a path and saves whatever state the plug holds at
// that call, which is why everything else is set before it.
bool makePreset(PulseGarden& plug, const Kit& kit)
{
    plug.sequencer.clearTrack(DrumSequencer::kAllTracks);
    for (int pad = 0; pad < 8; ++pad)
    {
        for (int layer = 0; layer < 2; ++layer)
        {
            const std::string rel = std::string(kFolder) + kit.sounds[pad][layer];
            // Success is judged by the name of the sound now in that slot. If it is not rel, the
            // sound could not be loaded under that name and the run fails.
            plug.engine.loadSoundFromPath(pad, layer, rel);
            const GridGram& g = layer == 0 ? plug.engine.pads[pad].sound.a : plug.engine.pads[pad].sound.b;
            if (g.name != rel)
                return fail(std::string("kit ") + kit.name + " misses " + rel);
        }
        const std::string steps = kit.steps[pad];
        for (size_t s = 0; s < steps.size() && s < 16; ++s)
            if (steps[s] != '.')
                plug.sequencer.addNote(pad, static_cast<int>(s) * DrumSequencer::kTicksPerStep, DrumSequencer::kTicksPerStep,
                                       steps[s] == 'x' ? 110 : 70);
    }
    // Only tempo and swing vary per kit. The two loose amounts below are the same 5 and 10 in
    // every factory preset.
    plug.sequencer.params[DrumSequencer::kBPM].setVal(kit.bpm);
    plug.sequencer.params[DrumSequencer::kSwing].setVal(kit.swing);
    plug.sequencer.params[DrumSequencer::kLooseTime].setVal(5.f);
    plug.sequencer.params[DrumSequencer::kLooseVelo].setVal(10.f);
    // For "Rock Steady" the file is getPresetPath() + "Factory/Rock Steady.kelpa". The kit name is
    // used unchanged, spaces included.
    const std::string path = plug.getPresetPath() + kFolder + kit.name + ".kelpa";
    if (!plug.writePreset(path))
        return fail("cannot write " + path);
    return true;
}
} // namespace

// Exit status is 2 for bad arguments, 1 at the first sound or preset that fails, and 0 once every
// file is written.
int main(int argc, char** argv)
{
    // argc is tested first, so argv[2] is read only when it exists. A staging folder without a
    // leading '/' is refused.
    if (argc != 3 || argv[2][0] != '/')
    {
        std::fprintf(stderr, "usage: kelpa_factory <drumkits folder> <absolute staging folder>\n");
        return 2;
    }
    const std::string drumkits = argv[1];
    // The plug-in's folders (and its settings file) go to the staging folder, never the user's.
    setenv("XDG_DATA_HOME", argv[2], 1);
    // Released through its reference count, as a host releases it.
    PulseGarden& plug = *new PulseGarden(iplug::InstanceInfo());
    // All sounds are written before any kit is built, because makePreset loads each pad from the
    // written library and fails on a sound that is not there yet.
    for (const Source& s : kSources)
        if (!makeSound(plug, drumkits, s))
            return 1;
    for (const Kit& kit : kKits)
        if (!makePreset(plug, kit))
            return 1;
    plug.ReleaseVST3();
    // Reports the table sizes: 51 rows of kSources and 4 kits.
    std::printf("kelpa_factory: %zu sounds, %zu presets in %s\n", std::size(kSources), std::size(kKits), argv[2]);
    return 0;
}
