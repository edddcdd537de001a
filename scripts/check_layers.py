#!/usr/bin/env python3
"""Fails when a source or test includes a header of a layer above its own.

The layers and their folders are the build's (cmake/ShardloomLayers.cmake passes them in):
  dsp        <model folder>/dsp/...       JUCE: juce_core, juce_audio_basics, juce_audio_formats, juce_dsp
  model      <model folder>/...           (not dsp/ or ui/)
  interface  <interface folder>/..., <model folder>/ui/...
Tests under tests/<folder>/... belong to the layer of <folder>/... . Quoted includes are resolved
like the compiler does (beside the file, then from the top and from tests/); angle includes of
JUCE modules are checked against the modules the file's layer links.

  check_layers.py --root DIR --model FOLDER... --interface FOLDER...
  check_layers.py --self-test      checks that the rules catch what they should
"""

import argparse
import os
import re
import sys
import tempfile

LAYERS = ["dsp", "model", "interface"]
DSP_MODULES = {"juce_core", "juce_audio_basics", "juce_audio_formats", "juce_dsp"}
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def layer_of(relative, model, interface):
    """The layer of a path relative to the top, or None when it is in no layer."""
    parts = relative.replace(os.sep, "/").split("/")
    if parts[0] == "tests":
        parts = parts[1:]
    if len(parts) < 2:
        return None
    if parts[0] == "standalone" and parts[1] == "app":
        return None  # the standalone program's entry point, like the plug-in's, sees every layer
    if parts[0] in interface:
        return "interface"
    if parts[0] in model:
        if len(parts) > 2 and parts[1] == "dsp":
            return "dsp"
        if len(parts) > 2 and parts[1] == "ui":
            return "interface"
        return "model"
    return None


def resolve(root, including_file, name):
    for base in (os.path.dirname(including_file), root, os.path.join(root, "tests")):
        candidate = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(candidate):
            return candidate
    return None


def violations(root, model, interface):
    found = []
    top_folders = [os.path.join(root, f) for f in model + interface] + \
                  [os.path.join(root, "tests", f) for f in model + interface]
    for top in top_folders:
        for folder, _, files in os.walk(top):
            for file_name in sorted(files):
                if not file_name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(folder, file_name)
                relative = os.path.relpath(path, root)
                own = layer_of(relative, model, interface)
                if own is None:
                    continue
                with open(path, encoding="utf-8", errors="replace") as source:
                    for number, line in enumerate(source, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        kind, name = match.groups()
                        where = f"{relative}:{number}"
                        if kind == "<":
                            module = name.split("/")[0]
                            if own == "dsp" and module.startswith("juce_") and module not in DSP_MODULES:
                                found.append(f"{where}: the dsp layer includes <{name}>, a module it does not link")
                            continue
                        target = resolve(root, path, name)
                        if target is None or not target.startswith(root + os.sep):
                            continue
                        theirs = layer_of(os.path.relpath(target, root), model, interface)
                        if theirs is not None and LAYERS.index(theirs) > LAYERS.index(own):
                            found.append(f"{where}: the {own} layer includes \"{name}\" of the {theirs} layer")
    return found


def self_test():
    """A small tree with one allowed include of each kind and one of each fault (a sub-folder of an
    interface folder is interface too)."""
    files = {
        "framework/dsp/Good.h": '#include <juce_dsp/juce_dsp.h>\n',
        "framework/dsp/Bad.h": '#include <juce_events/juce_events.h>\n#include "framework/Model.h"\n',
        "framework/Model.h": '#include "framework/dsp/Good.h"\n#include "ui/View.h"\n',
        "framework/ui/Panel.h": '#include "framework/Model.h"\n',
        "ui/View.h": '#include "framework/ui/Panel.h"\n#include "framework/Model.h"\n',
        "ui/screen/Part.h": '#include "ui/View.h"\n#include "framework/Model.h"\n',
        "framework/Reaches.h": '#include "ui/screen/Part.h"\n',
        "tests/ui/screen/PartTest.cpp": '#include "ui/screen/Part.h"\n',
        "tests/framework/dsp/GoodTest.cpp": '#include "framework/dsp/Good.h"\n',
        "tests/framework/dsp/BadTest.cpp": '#include "framework/Model.h"\n',
    }
    with tempfile.TemporaryDirectory() as root:
        for name, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, name)), exist_ok=True)
            with open(os.path.join(root, name), "w", encoding="utf-8") as out:
                out.write(text)
        found = violations(os.path.realpath(root), ["framework"], ["ui"])
    expected = {"framework/dsp/Bad.h:1", "framework/dsp/Bad.h:2", "framework/Model.h:2",
                "framework/Reaches.h:1", "tests/framework/dsp/BadTest.cpp:1"}
    got = {line.split(": ")[0] for line in found}
    if got != expected:
        print("self-test: expected faults at", sorted(expected), "but found", found)
        return 1
    print("self-test: the check finds every upward include and nothing else")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--root")
    parser.add_argument("--model", nargs="+", default=[])
    parser.add_argument("--interface", nargs="+", default=[])
    parser.add_argument("--self-test", action="store_true")
    arguments = parser.parse_args()
    if arguments.self_test:
        return self_test()
    if not arguments.root or not arguments.model:
        parser.error("--root and --model are needed")

    found = violations(os.path.realpath(arguments.root), arguments.model, arguments.interface)
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} include(s) point up a layer; a lower layer declares a hook instead "
              "(framework/InterfaceHooks.h)")
        return 1
    print("every include points down or stays in its layer")
    return 0


if __name__ == "__main__":
    sys.exit(main())
