# Sourced by the guide journeys: write_guide_multiplex <tsgen> <folder>
# writes one virtual-tuner multiplex (474 MHz) with three services and two
# days of guide from the current half hour. "Record Me" on Aurora starts
# $record_in seconds from now for $record_for seconds, "Remind Me" starts
# $remind_in seconds from now; no other title or text holds "me". With
# $news_age set, "News" on Aurora (on now) is rated for that age.
# With $late_service set, that service's schedule is short: "Early Show",
# the half hour before the current one, then nothing until an hour into the
# next three-hour block. write_late_guide_multiplex then writes the same
# multiplex, its tables a version on, with "Late Film" filling the gap: on
# now, it runs on into the next block.
# Each service shows a near-black picture with a tone (made by ffmpeg), so a
# start ends in the player's start, and a recording has a position. The
# clip's timestamps restart when the multiplex loops: it lasts past the
# journeys' recordings, whose duration would span the restart.
guide_clip_seconds=300

# <file>: the picture and tone every service carries, on PIDs 0x101 and 0x102.
write_guide_clip() {
  [ -s "$1" ] && return 0
  ffmpeg -hide_banner -loglevel error -y -f lavfi -i "color=c=0x141414:size=352x288:rate=25" \
    -f lavfi -i sine=frequency=1000:sample_rate=48000 -t "$guide_clip_seconds" \
    -map 0:v -map 1:a -c:v mpeg2video -g 12 -b:v 300k -c:a mp2 -b:a 64k -ac 1 \
    -streamid 0:0x101 -streamid 1:0x102 -f mpegts "$1.part" && mv "$1.part" "$1"
}

write_guide_multiplex() {
  local tsgen=$1 folder=$2
  mkdir -p "$folder"
  command -v ffmpeg >/dev/null || { echo "ffmpeg missing (tools/setup.sh installs it)"; return 1; }
  write_guide_clip "$folder/clip.ts" || return 1
  guide_folder=$folder
  guide_base=$(date +%s)
  guide_description 1 >"$folder/474000.txt"
  "$tsgen" -d "$folder/474000.txt" -o "$folder/474000.ts" || return 1
  rm -f "$folder/474000.txt"
  printf '[device]\nname = Zemta Virtual Tuner\nrate = pcr\nlock_delay = 100\n' >"$folder/vtuner.ini"
}

# <tsgen> <file>: the multiplex of the last write_guide_multiplex, with the
# late service's schedule complete, into <file>.
write_late_guide_multiplex() {
  guide_description 2 >"$2.txt" && "$1" -d "$2.txt" -o "$2" && rm -f "$2.txt"
}

# The description of the multiplex, its tables at version $1; times count
# from $guide_base.
guide_description() {
  local version=$1 now=$guide_base clip=$guide_folder/clip.ts
  local slot end offset late_from
  slot=$(( -(now % 1800) ))
  end=$(( 2 * 86400 ))
  offset=$(date -d "@$now" +%z)
  offset=$(( ${offset:0:1}1 * (10#${offset:1:2} * 3600 + 10#${offset:3:2} * 60) ))
  # An hour into the next block of the guide (blocks of three hours from
  # local midnight).
  late_from=$(( ((now + offset) / 10800 + 1) * 10800 - offset - now + 3600 ))
  {
    echo "base_time = $now"
    echo "version = $version"
    echo "bitrate = 1500000"
    echo "duration_ms = $((guide_clip_seconds * 1000))"
    echo "loop = 1"
    echo 'network id=0x3001 name="Journey Network" onid=0x233a tsid=1 frequency=474000000 bandwidth=8'
    local titles=(News Weather Film Sport Quiz Jazz Travel Nature Cooking Garden Opera Drama)
    local n=0 service
    for service in Aurora Boreal Cirrus; do
      n=$((n + 1))
      local pmt=$((0x100 + n * 0x10))
      printf 'service id=0x%x pmt=0x%x type=1 name="%s" provider="Journey" lcn=%d eit_pf=1 eit_schedule=1\n' \
        $((0x100 + n)) "$pmt" "$service" "$n"
      printf 'stream type=mpeg2 pid=0x%x tag=1 source="%s" source_pid=0x101\n' $((pmt + 1)) "$clip"
      printf 'stream type=mpa pid=0x%x tag=2 lang=eng source="%s" source_pid=0x102\n' $((pmt + 2)) "$clip"
      local id=1 start=$slot
      if [ "$service" = Aurora ]; then
        printf 'event id=%d start=%d duration=%d name="News" text="News on %s"%s\n' $id "$start" $((record_in - start)) "$service" \
          "${news_age:+ age=$news_age rating_country=FIN}"
        printf 'event id=%d start=%d duration=%d name="Record Me" text="A short one"\n' $((id + 1)) "$record_in" "$record_for"
        printf 'event id=%d start=%d duration=%d name="Weather" text="Weather on %s"\n' $((id + 2)) $((record_in + record_for)) \
          $((remind_in - record_in - record_for)) "$service"
        printf 'event id=%d start=%d duration=1800 name="Remind Me" text="A later one"\n' $((id + 3)) "$remind_in"
        id=$((id + 4))
        start=$((remind_in + 1800))
      elif [ "$service" = "${late_service:-}" ]; then
        printf 'event id=%d start=%d duration=1800 name="Early Show" text="Ended before the guide"\n' $id $((slot - 1800))
        [ "$version" -gt 1 ] &&
          printf 'event id=%d start=%d duration=%d name="Late Film" text="Into the next block"\n' $((id + 1)) "$slot" \
            $((late_from - slot))
        id=$((id + 2))
        start=$late_from
      fi
      while [ "$start" -lt "$end" ]; do
        local title=${titles[$(( (id + n) % ${#titles[@]} ))]}
        printf 'event id=%d start=%d duration=1800 name="%s" text="%s on %s"\n' $id "$start" "$title" "$title" "$service"
        id=$((id + 1))
        start=$((start + 1800))
      done
    done
  }
}
