#!/bin/sh
# Screens reach the catalogue through the bridge: only the bridge, its
# models and plug-in handlers, theme access and start-up include the
# catalogue's headers, directly or through orvanetv's own headers.
# Argument: the orvanetv source folder.
allowed=" broadcast_player_control.cpp broadcast_plugin_handler.cpp catalogue_items.cpp ce_handler.cpp 
 clip_object.cpp input_event_notifier.cpp input_plugin_handler.cpp media_list.cpp media_list_group.cpp 
 media_object.cpp orvane_main_window.cpp ov_program.cpp ov_service.cpp ov_services.cpp playlist_group.cpp 
 playlist_object.cpp receiver_handler.cpp recorder_handler.cpp social_media_plugin_handler.cpp startup.cpp 
 streaming_player_control.cpp streaming_plugin_handler.cpp svg_tool.cpp theme_handler.cpp ui_control_options.cpp 
 ui_option.cpp update_notifier.cpp wifi_receiver_handler.cpp "
awk -v allowed="$allowed" '
    # The first way each file reaches the catalogue: a catalogue header it
    # includes, else the first of orvanetv headers it includes that does.
    FNR == 1 { name = FILENAME; sub(/.*\//, "", name); files[++count] = name }
    /^#include <vimbal\// && !(name in direct) {
        direct[name] = $2
    }
    /^#include "orvanetv\// {
        header = $2; gsub(/"/, "", header); sub(/^orvanetv\//, "", header)
        includes[name, ++included[name]] = header
    }
    function way(name,    i, found) {
        if (name in known) return known[name]
        known[name] = ""  # an include cycle reaches nothing new
        if (name in direct) return known[name] = direct[name]
        for (i = 1; i <= included[name]; ++i) {
            found = way(includes[name, i])
            if (found != "") return known[name] = "orvanetv/" includes[name, i] " -> " found
        }
        return ""
    }
    END {
        status = 0
        for (i = 1; i <= count; ++i) {
            name = files[i]
            if (name !~ /\.cpp$/ || index(allowed, " " name " ")) continue
            found = way(name)
            if (found == "") continue
            print name " includes catalogue headers (" found "); it should go through the catalogue bridge"
            status = 1
        }
        if (status == 0) print "screens reach the catalogue through the bridge only"
        exit status
    }
' "$1"/include/orvanetv/*.h "$1"/src/*.cpp
