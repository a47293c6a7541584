#!/bin/sh
# Screens reach the catalogue through the bridge: only the bridge, its
# models and plug-in handlers, theme access and start-up include the
# catalogue's headers. Argument: the orvanetv source folder.
allowed=" broadcast_player_control.cpp broadcast_plugin_handler.cpp catalogue_items.cpp ce_handler.cpp 
 clip_object.cpp media_list.cpp media_list_group.cpp media_object.cpp orvane_main_window.cpp ov_program.cpp 
 ov_service.cpp ov_services.cpp playlist_group.cpp playlist_object.cpp receiver_handler.cpp recorder_handler.cpp 
 social_media_plugin_handler.cpp startup.cpp streaming_player_control.cpp streaming_plugin_handler.cpp 
 svg_tool.cpp theme_handler.cpp ui_control_options.cpp ui_option.cpp update_notifier.cpp "
status=0
for file in "$1"/src/*.cpp; do
    grep -q '#include <vimbal/' "$file" || continue
    name=$(basename "$file")
    case "$allowed" in
    *" $name "*) ;;
    *)
        echo "$name includes catalogue headers; it should go through the catalogue bridge"
        status=1
        ;;
    esac
done
[ $status -eq 0 ] && echo "screens reach the catalogue through the bridge only"
exit $status
