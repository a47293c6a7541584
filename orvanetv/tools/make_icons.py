#!/usr/bin/env python3
"""Writes themes/default/icons/icons.svg: every icon of the default theme.

Each icon is drawn on a 64-unit square as white lines on transparent and
placed as one element "icon_<name>" at the pixel size the GUI draws it
(elements are drawn at their own size)."""
import math
import sys

STROKE = 'fill="none" stroke="#ffffff" stroke-width="4" stroke-linecap="round" stroke-linejoin="round"'
FILL = 'fill="#ffffff" stroke="none"'


def line(*pts):
    return '<polyline points="%s"/>' % ' '.join('%g,%g' % p for p in pts)


def closed(*pts, fill=False):
    attrs = ' ' + FILL if fill else ''
    return '<polygon points="%s"%s/>' % (' '.join('%g,%g' % p for p in pts), attrs)


def circle(cx, cy, r, fill=False):
    attrs = ' ' + FILL if fill else ''
    return '<circle cx="%g" cy="%g" r="%g"%s/>' % (cx, cy, r, attrs)


def rect(x, y, w, h, r=0, fill=False):
    attrs = ' ' + FILL if fill else ''
    return '<rect x="%g" y="%g" width="%g" height="%g" rx="%g"%s/>' % (x, y, w, h, r, attrs)


def path(d, fill=False):
    attrs = ' ' + FILL if fill else ''
    return '<path d="%s"%s/>' % (d, attrs)


def arc(cx, cy, r, a0, a1):
    """Open arc from angle a0 to a1 (degrees, clockwise from 12 o'clock)."""
    def pt(a):
        rad = math.radians(a)
        return cx + r * math.sin(rad), cy - r * math.cos(rad)
    x0, y0 = pt(a0)
    x1, y1 = pt(a1)
    large = 1 if (a1 - a0) % 360 > 180 else 0
    return '<path d="M%.2f,%.2f A%g,%g 0 %d 1 %.2f,%.2f"/>' % (x0, y0, r, r, large, x1, y1)


def speaker():
    return closed((10, 24), (20, 24), (32, 13), (32, 51), (20, 40), (10, 40))


def speaker_waves(n):
    return ''.join(arc(32, 32, 8 + 8 * i, 45, 135) for i in range(n))


def star(filled):
    pts = []
    for i in range(10):
        r = 26 if i % 2 == 0 else 11
        a = math.radians(i * 36)
        pts.append((32 + r * math.sin(a), 34 - r * math.cos(a)))
    return closed(*pts, fill=filled) if filled else closed(*pts)


def screen():
    return rect(6, 12, 52, 34, 4) + line((22, 54), (42, 54))


def gear():
    teeth = []
    for i in range(8):
        a = i * 45
        rad = math.radians(a)
        teeth.append(line((32 + 17 * math.sin(rad), 32 - 17 * math.cos(rad)),
                          (32 + 25 * math.sin(rad), 32 - 25 * math.cos(rad))))
    return circle(32, 32, 16) + circle(32, 32, 6) + ''.join(teeth)


def clock(cx=32, cy=32, r=24):
    return circle(cx, cy, r) + line((cx, cy - r + 9), (cx, cy), (cx + r * 0.45, cy + r * 0.3))


def magnifier(cx=27, cy=27, r=15):
    d = r * 0.707
    return circle(cx, cy, r) + line((cx + d + 2, cy + d + 2), (cx + d + 16, cy + d + 16))


def grid_guide():
    return (rect(6, 10, 52, 44, 4) + line((6, 22), (58, 22)) + line((6, 38), (58, 38))
            + line((22, 22), (22, 54)) + line((40, 22), (40, 38)) + line((32, 38), (32, 54)))


def film():
    return (rect(10, 8, 44, 48, 4) + line((20, 8), (20, 56)) + line((44, 8), (44, 56))
            + line((10, 20), (20, 20)) + line((10, 32), (20, 32)) + line((10, 44), (20, 44))
            + line((44, 20), (54, 20)) + line((44, 32), (54, 32)) + line((44, 44), (54, 44)))


def wheel(frame, endless):
    parts = []
    if endless:
        # Thirteen spokes, one per frame: the bright one moves on a spoke per
        # frame and a fading tail follows it.
        for i in range(13):
            a = math.radians(i * 360.0 / 13)
            lag = (frame - i) % 13
            opacity = max(0.2, 1.0 - lag / 6.0)
            parts.append('<polyline points="%.2f,%.2f %.2f,%.2f" stroke-opacity="%.2f"/>' % (
                32 + 13 * math.sin(a), 32 - 13 * math.cos(a),
                32 + 25 * math.sin(a), 32 - 25 * math.cos(a), opacity))
        return ''.join(parts)
    parts.append('<circle cx="32" cy="32" r="24" stroke-opacity="0.25"/>')
    if frame == 12:
        parts.append(circle(32, 32, 24))
    elif frame > 0:
        parts.append(arc(32, 32, 24, 0, frame * 30))
    return ''.join(parts)


ICONS = {
    'alert': closed((32, 6), (60, 56), (4, 56)) + line((32, 24), (32, 38)) + circle(32, 47, 2.5, fill=True),
    'arrow_down': line((14, 24), (32, 42), (50, 24)),
    'arrow_left': line((40, 14), (22, 32), (40, 50)),
    'arrow_right': line((24, 14), (42, 32), (24, 50)),
    'arrow_up': line((14, 40), (32, 22), (50, 40)),
    'atenna': (line((32, 30), (32, 58)) + line((20, 58), (44, 58)) + circle(32, 26, 4, fill=True)
               + arc(32, 26, 12, -60, -20) + arc(32, 26, 12, 20, 60)
               + arc(32, 26, 22, -60, -20) + arc(32, 26, 22, 20, 60)),
    'audio_settings': (line((16, 8), (16, 56)) + line((32, 8), (32, 56)) + line((48, 8), (48, 56))
                       + rect(10, 36, 12, 8, 2, fill=True) + rect(26, 16, 12, 8, 2, fill=True)
                       + rect(42, 28, 12, 8, 2, fill=True)),
    'back': path('M24,14 L10,28 L24,42 M10,28 H40 A14,14 0 0 1 40,56 H30'),
    'battery': rect(6, 18, 48, 28, 4) + rect(54, 26, 5, 12, 1, fill=True) + rect(12, 24, 24, 16, 1, fill=True),
    'channels': (circle(12, 16, 3, fill=True) + circle(12, 32, 3, fill=True) + circle(12, 48, 3, fill=True)
                 + line((22, 16), (56, 16)) + line((22, 32), (56, 32)) + line((22, 48), (56, 48))),
    'checkbox_off': rect(10, 10, 44, 44, 6),
    'checkbox_on': rect(10, 10, 44, 44, 6) + line((20, 33), (29, 42), (45, 23)),
    'default_audio': (rect(4, 4, 56, 56, 8) + path('M26,44 V18 L46,14 V40')
                      + circle(21, 44, 5, fill=True) + circle(41, 40, 5, fill=True)),
    'default_video': rect(4, 4, 56, 56, 8) + closed((26, 20), (44, 32), (26, 44), fill=True),
    'delete': (line((10, 16), (54, 16)) + path('M24,16 V10 H40 V16') + path('M16,16 L19,56 H45 L48,16')
               + line((28, 26), (28, 46)) + line((36, 26), (36, 46))),
    'descview': (path('M14,6 H40 L52,18 V58 H14 Z') + path('M40,6 V18 H52')
                 + line((22, 28), (44, 28)) + line((22, 38), (44, 38)) + line((22, 48), (36, 48))),
    'diz_urozur_bw': (circle(32, 32, 26) + path('M18,38 Q25,22 32,32 T46,26')
                      + circle(32, 32, 3, fill=True)),
    'download_big': line((32, 8), (32, 40)) + line((18, 28), (32, 42), (46, 28)) + path('M8,42 V54 H56 V42'),
    'esg': grid_guide(),
    'esg_search': (rect(4, 8, 40, 36, 4) + line((4, 20), (44, 20)) + line((18, 20), (18, 44))
                   + circle(44, 44, 9) + line((51, 51), (58, 58))),
    'exit': path('M28,8 H10 V56 H28') + line((24, 32), (56, 32)) + line((44, 20), (56, 32), (44, 44)),
    'extra': rect(8, 8, 20, 20, 3) + rect(36, 8, 20, 20, 3) + rect(8, 36, 20, 20, 3) + line((46, 38), (46, 54)) + line((38, 46), (54, 46)),
    'favorite': path('M32,54 L12,34 A11,11 0 0 1 32,18 A11,11 0 0 1 52,34 Z'),
    'listview': (rect(8, 10, 10, 10, 2) + rect(8, 27, 10, 10, 2) + rect(8, 44, 10, 10, 2)
                 + line((26, 15), (56, 15)) + line((26, 32), (56, 32)) + line((26, 49), (56, 49))),
    'lock': rect(12, 28, 40, 28, 4) + path('M20,28 V20 A12,12 0 0 1 44,20 V28') + line((32, 38), (32, 46)),
    'mmg': film(),
    'mute': speaker() + line((40, 24), (56, 40)) + line((56, 24), (40, 40)),
    'nosignal': (line((32, 30), (32, 58)) + line((20, 58), (44, 58)) + circle(32, 26, 4, fill=True)
                 + arc(32, 26, 14, -60, -20) + arc(32, 26, 14, 20, 60) + line((8, 8), (56, 56))),
    'ok': circle(32, 32, 26) + line((20, 33), (28, 41), (44, 24)),
    'pip': rect(6, 10, 52, 40, 4) + rect(32, 30, 20, 14, 2, fill=True),
    'player_backward': closed((30, 16), (30, 48), (8, 32), fill=True) + closed((56, 16), (56, 48), (34, 32), fill=True),
    'player_forward': closed((8, 16), (8, 48), (30, 32), fill=True) + closed((34, 16), (34, 48), (56, 32), fill=True),
    'player_pause': rect(16, 12, 10, 40, 2, fill=True) + rect(38, 12, 10, 40, 2, fill=True),
    'player_play': closed((18, 10), (52, 32), (18, 54), fill=True),
    'popout': path('M28,10 H10 V54 H54 V36') + line((34, 10), (54, 10), (54, 30)) + line((54, 10), (30, 34)),
    'rated_star_empty': star(False),
    'rated_star_filled': star(True),
    'recommend': (path('M20,28 L30,8 A6,6 0 0 1 38,14 L36,26 H52 A5,5 0 0 1 56,32 L50,52 A5,5 0 0 1 45,56 H20 Z')
                  + rect(6, 28, 10, 28, 2)),
    'record': circle(32, 32, 26) + circle(32, 32, 16, fill=True),
    'recordings': rect(6, 14, 52, 40, 4) + line((14, 8), (50, 8)) + circle(32, 34, 10, fill=True),
    'remind': (path('M16,44 V28 A16,16 0 0 1 48,28 V44 L54,50 H10 Z') + path('M26,54 A6,6 0 0 0 38,54')
               + line((32, 8), (32, 12))),
    'rotate': path('M52,32 A20,20 0 1 1 44,16') + line((44, 6), (46, 17), (35, 19)),
    'schedulings': rect(6, 10, 40, 40, 4) + line((6, 20), (46, 20)) + line((16, 6), (16, 14)) + line((36, 6), (36, 14))
                   + clock(46, 46, 13),
    'search': magnifier(),
    'select_time': clock(),
    'settings': gear(),
    'subtitle_settings': (rect(6, 12, 52, 40, 6) + line((14, 34), (28, 34)) + line((34, 34), (50, 34))
                          + line((14, 43), (40, 43))),
    'teletext': (rect(6, 8, 52, 48, 4) + rect(12, 14, 16, 10, 1, fill=True) + line((34, 19), (52, 19))
                 + line((12, 32), (52, 32)) + line((12, 40), (52, 40)) + line((12, 48), (40, 48))),
    'tv_to_video': (rect(4, 8, 26, 20, 3) + line((12, 32), (22, 32)) + rect(36, 34, 24, 24, 3)
                    + line((44, 40), (44, 52)) + closed((46, 40), (54, 46), (46, 52), fill=True)
                    + line((34, 16), (48, 16), (48, 28)) + line((43, 24), (48, 29), (53, 24))),
    'video_to_tv': (rect(4, 8, 24, 24, 3) + closed((12, 14), (22, 20), (12, 26), fill=True)
                    + rect(34, 34, 26, 20, 3) + line((42, 58), (52, 58))
                    + line((16, 36), (16, 46), (28, 46)) + line((24, 41), (29, 46), (24, 51))),
    'vol_0': speaker(),
    'vol_1': speaker() + speaker_waves(1),
    'vol_2': speaker() + speaker_waves(2),
    'vol_3': speaker() + speaker_waves(3),
    'volume': speaker() + speaker_waves(3),
    'watch': path('M4,32 Q32,6 60,32 Q32,58 4,32 Z') + circle(32, 32, 9) + circle(32, 32, 3, fill=True),
    'youtube_play': rect(4, 12, 56, 40, 12) + closed((26, 22), (42, 32), (26, 42), fill=True),
    'youtube_play_big': rect(4, 12, 56, 40, 12) + closed((26, 22), (42, 32), (26, 42), fill=True),
}

for i in range(13):
    ICONS['progresswheel_%d' % i] = wheel(i, False)
    ICONS['endless_progresswheel_%d' % i] = wheel(i, True)

# Pixel size each element is drawn at; the rest are 32 px.
SIZES = {'download_big': 64, 'youtube_play_big': 64, 'default_audio': 64, 'default_video': 64, 'mmg': 64}

COLUMNS = 10
CELL = 80

# Slider handles: whole elements named without the icon prefix, after the icons.
HANDLES = {
    'slider_handle': circle(32, 32, 26, fill=True) + circle(32, 32, 26),
    'slider_handle_old': circle(32, 32, 26, fill=True) + circle(32, 32, 26),
}


def main(out):
    names = sorted(ICONS)
    handles = sorted(HANDLES)
    rows = (len(names) + len(handles) + COLUMNS - 1) // COLUMNS
    parts = ['<?xml version="1.0" encoding="UTF-8"?>',
             '<!-- Default theme icons: white lines on transparent, drawn on a 64-unit square',
             '     and placed at the size the GUI draws them. Written by orvanetv/tools/make_icons.py. -->',
             '<svg xmlns="http://www.w3.org/2000/svg" version="1.2" baseProfile="tiny" width="%d" height="%d" viewBox="0 0 %d %d">'
             % (COLUMNS * CELL, rows * CELL, COLUMNS * CELL, rows * CELL)]
    for index, name in enumerate(names):
        size = SIZES.get(name, 32)
        x = (index % COLUMNS) * CELL + 8
        y = (index // COLUMNS) * CELL + 8
        parts.append('<g id="icon_%s" transform="translate(%d %d) scale(%g)">' % (name, x, y, size / 64.0))
        # An invisible frame keeps the element's size at the full square.
        parts.append('<rect width="64" height="64" fill="none" stroke="none"/>')
        parts.append('<g %s>%s</g>' % (STROKE, ICONS[name]))
        parts.append('</g>')
    for offset, name in enumerate(handles):
        index = len(names) + offset
        x = (index % COLUMNS) * CELL + 8
        y = (index // COLUMNS) * CELL + 8
        parts.append('<g id="%s" transform="translate(%d %d) scale(0.5)">' % (name, x, y))
        parts.append('<rect width="64" height="64" fill="none" stroke="none"/>')
        parts.append('<g %s>%s</g>' % (STROKE, HANDLES[name]))
        parts.append('</g>')
    parts.append('</svg>')
    with open(out, 'w') as f:
        f.write('\n'.join(parts) + '\n')


if __name__ == '__main__':
    main(sys.argv[1])
