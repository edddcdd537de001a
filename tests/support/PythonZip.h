#pragma once

#include <juce_core/juce_core.h>

namespace testsupport
{
/** Writes an archive with Python's zipfile module: a zip writer of its own, not the one under
    test, so its forms (zip64 records among them) are the ones other tools write. `body` is
    Python run with `z`, the open zipfile.ZipFile; each line of it is one statement. False when
    Python could not write it (the output says why). */
inline bool writeWithPythonZipfile (const juce::File& archive, const juce::String& body, juce::String* output = nullptr)
{
    juce::String script ("import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w') as z:\n");
    for (const auto& line : juce::StringArray::fromLines (body))
        script << "    " << line << "\n";

    juce::ChildProcess python;
    if (! python.start (juce::StringArray { "python3", "-c", script, archive.getFullPathName() }))
        return false;
    const auto said = python.readAllProcessOutput();
    if (output != nullptr)
        *output = said;
    // A hang guard far above the few seconds the largest archive here takes on a loaded machine.
    return python.waitForProcessToFinish (300000) && python.getExitCode() == 0 && archive.existsAsFile();
}
} // namespace testsupport
