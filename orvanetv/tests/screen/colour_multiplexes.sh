#!/usr/bin/env bash
# Two multiplexes for the virtual tuner whose services each show one solid
# colour (pictures and tones made by ffmpeg, multiplexed by tsgen), with a
# guide around now and teletext pages 100 (two subpages), 101 and 888:
#   474000 kHz: 1 "Red One" ("fin" and "swe" sound), 2 "Green Two", 3 "Blue Three"
#   482000 kHz: 4 "Yellow Four", 5 "Magenta Five", 12 "Cyan Twelve" (a two-digit number)
# colour_multiplexes.sh <tsgen tool> <tuner folder> [signal strength and quality %]
# The colours as the screen shows them are listed in <tuner folder>/colours
# ("<channel> <r> <g> <b> <picture in sources/>").
set -euo pipefail
tsgen=$1 folder=$2 strength=${3:-}
seconds=20
mkdir -p "$folder/sources"
now=$(date +%s)
slot=$(( now - now % 1800 - now ))

# <name> <ffmpeg colour>: a picture with its tones, the two languages on PIDs 0x102 and 0x103.
source_clip() {
  local file="$folder/sources/$1.ts"
  [ -s "$file" ] && return 0
  ffmpeg -hide_banner -loglevel error -y -f lavfi -i "color=c=$2:size=352x288:rate=25" \
    -f lavfi -i sine=frequency=1000:sample_rate=48000 -f lavfi -i sine=frequency=440:sample_rate=48000 \
    -t "$seconds" -map 0:v -map 1:a -map 2:a -c:v mpeg2video -g 12 -b:v 300k -c:a mp2 -b:a 64k -ac 1 \
    -metadata:s:a:0 language=fin -metadata:s:a:1 language=swe \
    -streamid 0:0x101 -streamid 1:0x102 -streamid 2:0x103 -f mpegts "$file.part"
  mv "$file.part" "$file"
}

# <id> <lcn> <name> <colour name> [two languages]: one service's lines.
service() {
  local id=$1 lcn=$2 name=$3 colour=$4 both=${5:-}
  local pmt=$(( 0x100 + (id & 0xff) * 0x10 ))
  local src="$folder/sources/$colour.ts"
  printf 'service id=%d pmt=%d type=1 name="%s" provider="Colour Test" lcn=%d\n' "$id" "$pmt" "$name" "$lcn"
  printf 'stream type=mpeg2 pid=%d tag=1 source="%s" source_pid=0x101\n' $(( pmt + 1 )) "$src"
  printf 'stream type=mpa pid=%d tag=2 lang=fin source="%s" source_pid=0x102\n' $(( pmt + 2 )) "$src"
  [ -z "$both" ] || printf 'stream type=mpa pid=%d tag=4 lang=swe source="%s" source_pid=0x103\n' $(( pmt + 4 )) "$src"
  printf 'stream type=teletext pid=%d tag=3 lang=fin page=0x100\n' $(( pmt + 3 ))
  local i
  for i in 0 1 2 3; do
    printf 'event id=%d start=%d duration=1800 name="%s %d" text="Programme %d on %s"\n' \
      $(( id * 16 + i )) $(( slot + i * 1800 )) "$colour hour" $(( i + 1 )) $(( i + 1 )) "$name"
  done
}

teletext() {
  local pid=$1 name=$2
  printf 'teletext pid=%d initial_page=100 cycle_ms=500\n' "$pid"
  printf 'page number=100 subpage=1 header="%s" row1="Index of %s" row3="101 News" row4="888 Subtitles"\n' "$name" "$name"
  printf 'page number=100 subpage=2 header="%s" row1="Index of %s, second page" row3="More to read"\n' "$name" "$name"
  printf 'page number=101 header="%s" row1="News on %s" row3="Nothing happened today"\n' "$name" "$name"
  printf 'page number=888 header="%s" row20="Subtitles of %s"\n' "$name" "$name"
}

# <kHz> <tsid> then service specifications "id|lcn|name|colour|both".
multiplex() {
  local khz=$1 tsid=$2
  shift 2
  {
    printf 'base_time = %d\nbitrate = 3000000\nduration_ms = %d\nloop = 1\nlocal_time_offset = 0\ncountry = FIN\n' \
      "$now" $(( seconds * 1000 ))
    printf 'network id=0x3001 name="Colour Test Network" onid=0x233a tsid=%d frequency=%d000 bandwidth=8\n' "$tsid" "$khz"
    local spec id lcn name colour both
    for spec in "$@"; do
      IFS='|' read -r id lcn name colour both <<<"$spec"
      service "$id" "$lcn" "$name" "$colour" "$both"
    done
    for spec in "$@"; do
      IFS='|' read -r id lcn name colour both <<<"$spec"
      teletext $(( 0x100 + (id & 0xff) * 0x10 + 3 )) "$name"
    done
  } >"$folder/$khz.txt"
  "$tsgen" -d "$folder/$khz.txt" -o "$folder/$khz.ts" >/dev/null
}

for colour in red lime blue yellow magenta cyan; do source_clip "$colour" "$colour" & done
wait
multiplex 474000 1 "257|1|Red One|red|both" "258|2|Green Two|lime" "259|3|Blue Three|blue"
multiplex 482000 2 "513|4|Yellow Four|yellow" "514|5|Magenta Five|magenta" "515|12|Cyan Twelve|cyan"
printf '1 255 0 0 red\n2 0 255 0 lime\n3 0 0 255 blue\n4 255 255 0 yellow\n5 255 0 255 magenta\n12 0 255 255 cyan\n' >"$folder/colours"

{
  printf '[device]\nname = Colour Test Tuner\nrate = pcr\nlock_delay = 100\n'
  if [ -n "$strength" ]; then printf 'strength = %d\nquality = %d\n' "$strength" "$strength"; fi
} >"$folder/vtuner.ini"
