#!/usr/bin/env python3
"""Writes the renderer fuzzer's seeds (records as pex_render_fuzz.cc reads
them) into the directory given, by default seeds-pex-render beside this
file.  A new kind gets its number in KINDS and a seed or a record here."""
import math
import os
import struct
import sys

KINDS = {name: i for i, name in enumerate([
    'attribute', 'transform', 'points', 'polyline_set', 'fill_areas', 'ext_fill_areas',
    'view_entry', 'light_entry', 'depth_cue_entry', 'colour_entry', 'colour_approx_entry',
    'frame', 'triangle_strip', 'quad_mesh', 'sofas', 'texts', 'cell_arrays', 'nurb_curve',
    'nurb_surface', 'pick', 'pick_end', 'level', 'trimmed_surface', 'long_curve',
    'dense_surface', 'retarget', 'many_half_spaces', 'trimmed_isocurves'])}

NAN = float('nan')
INF = float('inf')
SPECIALS = [NAN, INF, -INF, 1e38, -1e38, 0.0, -0.0, 1.0, -1.0, 0.5]
SMALL16 = [0xFFFF, 0x8000, 0x7FFF, 255, 256, 666, 0xFFFE, 32]


def num(x):
    if isinstance(x, str):
        return bytes([{'max': 10, 'denorm': 11, 'tiny': 12}[x]])
    if math.isnan(x):
        return bytes([0])
    for i, s in enumerate(SPECIALS):
        if s == x and math.copysign(1, s) == math.copysign(1, x):
            return bytes([i])
    b = x * 32 + 136
    if b == int(b) and 16 <= b <= 254:
        return bytes([int(b)])
    return bytes([255]) + struct.pack('<f', x)


def nums(*xs):
    return b''.join(num(x) for x in xs)


def small(v):
    if 0 <= v < 24:
        return bytes([v])
    return bytes([248 + SMALL16.index(v)])


def b(*vs):
    return bytes(vs)


def rec(kind, *parts):
    return bytes([KINDS[kind]]) + b''.join(parts)


def attr(oc_type, *parts):
    return rec('attribute', b(oc_type - 1), *parts)


def colour_rgb(r, g, bl):
    return b(1) + nums(r, g, bl)


def matrix_full(rows):
    return b(3) + nums(*[v for row in rows for v in row])


IDENTITY = b(0)
ZEROS = b(1)

SEEDS = {}

# A view clipping x and y to 0.125 .. 0.875, a rotation about z, a polyline
# set, a fill area and a set of two contours in the two colours.
SEEDS['showcase'] = b''.join([
    rec('view_entry', b(1, 7), nums(0.125, 0.125, 0, 0.875, 0.875, 1), IDENTITY, IDENTITY),
    attr(65, small(1)),
    attr(25, colour_rgb(1, 0, 0)),
    attr(32, colour_rgb(0, 1, 0)),
    rec('transform', b(0, 0),
        matrix_full([[0, -1, 0, 1], [1, 0, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]])),
    rec('polyline_set', b(1, 0, 3),
        b(2), nums(0, 0.5, 0, 1, 0.5, 0),
        b(3), nums(0.25, 0.25, 0, 0.5, 0.75, 0, 0.75, 0.25, 0),
        b(2), nums(-1, -1, 0, -0.5, -1, 0)),
    rec('fill_areas', b(0), small(0), b(0), b(3), nums(0, 0, 0, 1, 0, 0, 0.5, 1, 0)),
    rec('fill_areas', b(2), small(0), b(0), b(1, 2),
        b(4), nums(0.25, 0.25, 0, 0.75, 0.25, 0, 0.75, 0.75, 0, 0.25, 0.75, 0),
        b(3), nums(0.375, 0.375, 0, 0.625, 0.375, 0, 0.5, 0.625, 0)),
])

# Hostile numbers in every place a primitive or a view takes them.
SEEDS['hostile'] = b''.join([
    rec('view_entry', b(2, 7), nums(0.5, 0.5, 0.5, 0.5, 0.5, 0.5), ZEROS, b(2) + nums(NAN, INF, 0, 1)),
    attr(65, small(2)),
    rec('points', b(0, 4), nums(NAN, 0, 0, INF, 1, 0, -INF, 0, 0, 1e38, -1e38, 0)),
    rec('points', b(1, 3), nums(0.5, NAN, 'max', 0.5, 'denorm', 'tiny')),
    rec('points', b(2, 2), nums(NAN, NAN, NAN, 1e38, 1e38, 1e38)),
    rec('fill_areas', b(0), small(0), b(0), b(4),
        nums(0, 0, 0, 1e38, 0, 0, NAN, 1, 0, 0, INF, 0)),
    rec('transform', b(0, 0), b(2) + nums(NAN, 1, 1, 1)),
    rec('fill_areas', b(1), small(0xFFFF), b(1), b(3), nums(0, 0, 1, 0, 0.5, 1)),
    rec('transform', b(2), ZEROS),
    rec('polyline_set', b(1, 1, 1), b(3), nums(0, 0, 0, NAN, INF, 0, 1, 1, 0, 1, 1, 0, 0, 0, 0,
                                               1e38, 1e38, 1e38)),
    rec('view_entry', b(2, 7), nums(0, 0, 0, 1, 1, 1), IDENTITY, b(2) + nums(1, 1, 0, 0)),
    rec('ext_fill_areas', b(0), small(0), b(0, 0, 1, 2, 2),
        nums(0, 0, 0), b(3), nums(0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, NAN, NAN, NAN)),
])

# Every light type with zero attenuation, model 4 with specular, depth cue
# with coinciding planes, colours and normals on each vertex.
SEEDS['lights'] = b''.join([
    rec('light_entry', b(0), small(1), nums(0, 0, 0, 0, 0, 0, 1, 0, 0, 0), colour_rgb(1, 1, 1)),
    rec('light_entry', b(1), small(2), nums(0, 0, -1, 0, 0, 0, 1, 0, 1, 0), colour_rgb(1, 0.5, 0)),
    rec('light_entry', b(2), small(3), nums(0, 0, 0, 0.5, 0.5, 1, 1, 0, 0, 0), colour_rgb(0, 1, 1)),
    rec('light_entry', b(3), small(4), nums(0, 0, -1, 0.5, 0.5, 2, INF, 0.5, 0, 0),
        colour_rgb(1, 1, 0)),
    attr(66, b(4, 1), small(1), small(2), small(3), small(4), small(7)),
    attr(34, small(4)),
    attr(33, nums(0.5, 1, 1, 8, 0.5), colour_rgb(1, 1, 1)),
    attr(35, small(3)),
    rec('depth_cue_entry', b(1, 1), nums(0.5, 0.5, 1, 0.25), colour_rgb(0, 0, 0)),
    attr(67, small(1)),
    attr(27, small(1)),
    rec('ext_fill_areas', b(1), small(0), b(0, 2, 1, 3, 7), b(2), nums(0.5, 0.5, 0.5),
        nums(0, 0, 1),
        b(3), nums(0.25, 0.25, 0, 1, 0, 0, 0, 0, 1), b(1),
        nums(0.75, 0.25, 0.5, 0, 1, 0, 0, 0, 1), b(0),
        nums(0.5, 0.75, 1, 0, 0, 1, 0, 0, 1), b(1),
        b(3), nums(0.25, 0.25, 0, 1, 0, 0, 0, 0, 1), b(1),
        nums(0.25, 0.25, 0, 1, 0, 0, 0, 0, 1), b(1),
        nums(0.25, 0.25, 0, 1, 0, 0, 0, 0, 0), b(1)),
    rec('polyline_set', b(1, 1, 1), b(3), nums(0, 0, 0, 1, 0, 0, 0.5, 0.5, 0.5, 0, 1, 0,
                                               1, 1, 1, 0, 0, 1)),
    rec('points', b(0, 2), nums(0, 0, 0.5, 1, 1, 0.5)),
])

# Degenerate frames, colour tables and approximations, model clipping and
# culling.
SEEDS['frames'] = b''.join([
    rec('frame', b(7), nums(0.5, 0.5, 0.5, 0.5625, 0.5625, 0.5625), small(3), small(3), num(0),
        small(3), small(3), num(0), b(0)),
    rec('colour_approx_entry', b(1), small(0), small(0), small(0), small(0), small(0), b(0),
        small(0), small(0), small(0), nums(NAN, INF, 0), small(0)),
    attr(70, small(1)),
    rec('colour_entry', small(2), colour_rgb(NAN, INF, -1)),
    rec('colour_entry', small(3), b(0), small(2)),
    attr(31, small(3)),
    attr(24, small(2)),
    attr(62, small(1), b(2), nums(0.5, 0.5, 0, 1, 0, 0, 0.5, 0.5, 0, 0, 0, 0)),
    attr(61, b(1)),
    attr(44, small(1)),
    rec('fill_areas', b(0), small(0), b(0), b(3), nums(0, 0, 0, 1, 0, 0, 0.5, 1, 0)),
    rec('fill_areas', b(0), small(0), b(0), b(3), nums(0, 0, 0, 0.5, 1, 0, 1, 0, 0)),
    rec('points', b(0, 3), nums(0, 0, 0, 1, 1, 0, 0, 1, 0)),
    rec('frame', b(4)),
    rec('points', b(1, 2), nums(0, 0, 1, 1)),
])

# Solid strips, a mesh and a SOFAS with edges, flat and then lit per
# vertex, culled, cut by the cube and by a model half-space.
SEEDS['surfaces'] = b''.join([
    attr(29, small(2)),
    rec('triangle_strip', b(1, 1, 0, 5), nums(1, 0, 0, 0, 1, 0, 0, 0, 1),
        nums(0.125, 0.25, 0, 0.25, 0.75, 0, 0.375, 0.25, 0, 0.5, 0.75, 0, 1.5, 0.25, 0)),
    rec('quad_mesh', b(1, 0, 1, 3, 2, 2),
        nums(0, 0, 0, 1, 0, 0, 0.5, 0, 0, 0, 1, 0, 0.5, 0, 0, 1, 1, 1),
        nums(0, 1, 0, 0.5, 1, 0, 1, 1, 0, 0, 0, 1, 0.5, 1, 1, 1, 0, 0)),
    attr(50, b(1)),
    rec('sofas', b(1, 1, 0), b(1), b(3), b(2), b(1), b(3), b(0, 1, 2), b(1), b(3), b(0, 2, 3),
        small(2), b(1), nums(1, 0, 0, 0, 0, 1),
        nums(0.125, 0.125, 0, 0.625, 0.125, 0, 0.625, 0.625, 0, 0.125, 0.625, 0),
        b(1, 1, 1, 1, 0, 1)),
    attr(34, small(2)),
    attr(35, small(2)),
    attr(44, small(1)),
    rec('triangle_strip', b(1, 3, 4, 4), nums(1, 1, 1, 0, 0, 1, 0, 1, 0, 0, 0, -1),
        nums(0.5, 0.25, 0, 1), nums(0.5, 0.75, 0, 0), nums(NAN, 0.25, 0, 1), nums(1.5, 0.75, 0, 0)),
    attr(62, small(1), b(1), nums(0.5, 0.5, 0, -1, 0, 0)),
    attr(61, b(1)),
    rec('quad_mesh', b(1, 1, 0, 1, 4, 0), nums(0, 0, 0, 1, 1, 1, 0.2, 0.2, 0.2, 0.4, 0.4, 0.4)),
    rec('quad_mesh', b(1, 1, 0, 3, 3, 2), nums(*([0.5] * 12)), nums(*([0.25, 0.75, 0] * 9))),
])

# NURBS: a cubic arc, a rational one under a huge tolerance with a NaN
# knot, a bicubic surface of two spans each way with isocurves and edges,
# an order-1 surface and an order-11 one.
NET = [v for j in range(5) for i in range(5) for v in (0.125 + 0.1875 * i, 0.125 + 0.1875 * j, 0)]
SEEDS['nurbs'] = b''.join([
    rec('nurb_curve', small(2), num(1), b(3, 0, 4), nums(0, 1), b(1), nums(0, 0, 0, 0, 1, 0, 0, 0),
        nums(0.125, 0.125, 0, 0.25, 0.875, 0, 0.75, 0.875, 0, 0.875, 0.125, 0)),
    rec('nurb_curve', small(6), num(1e38), b(2, 1, 3), nums(-INF, INF), b(3),
        nums(0, 0, 0, 1, 1, 1), nums(0.125, 0.125, 0, 1, 0.5, 1, 0, 2, 0.875, 0.125, 0, 1)),
    rec('nurb_surface', small(2), nums(1, 1), b(1, 1, 1, 2, 2, 0, 3, 3, 1, 1),
        b(1), nums(0, 0, 0, 0, 1, 1, 0, 0, 0), b(1), nums(0, 0, 0, 0, 1, 1, 0, 0, 0), nums(*NET)),
    rec('nurb_surface', small(3), nums(0, NAN), b(0, 0, 0, 0, 0, 0, 1, 1),
        b(0), nums(0, 1, 2), b(0), nums(0, 1, 2), nums(*NET[:12])),
    rec('nurb_surface', small(2), nums(INF, 0), b(0, 1, 0, 0, 10, 1, 0, 0),
        b(2), nums(*range(22)), b(1), nums(0, 0, 1, 1), nums(*NET[:66])),
])

# Text along every path, codes beyond the font, a space, annotation text
# with its connection line, parallel directions and an up vector of zero.
SEEDS['text'] = b''.join([
    attr(12, num(0.125)),
    attr(13, nums(0.5, 1)),
    rec('texts', b(0), nums(0.25, 0.25, 0, 1, 0, 0, 0, 1, 0), b(2),
        b(0, 3), small(1), b(ord('A'), ord(' '), ord('g')),
        b(1, 2), small(1), small(0xFFFF), small(255)),
    attr(14, small(1)),
    attr(9, num(0.25)),
    rec('texts', b(1), nums(0.75, 0.5), b(1), b(0, 4), small(2), b(ord('A'), 200, ord('*'), ord('|'))),
    attr(14, small(2)),
    attr(15, small(3), small(2)),
    rec('texts', b(1), nums(0.5, 0.25), b(1), b(0, 3), small(1), b(ord('A'), ord('g'), ord('A'))),
    attr(16, num(0.0625)),
    attr(20, small(2)),
    rec('texts', b(2), nums(0.5, 0.5, 0.5, -0.25, 0.125, 0), b(1), b(0, 2), small(1), b(65, 65)),
    rec('texts', b(3), nums(1.5, 0.5, -1, 0), b(1), b(0, 1), small(1), b(65)),
    rec('texts', b(0), nums(0.5, 0.5, 0, 1, 0, 0, 2, 0, 0), b(1), b(0, 1), small(1), b(65)),
    attr(13, nums(0, 0)),
    rec('texts', b(0), nums(NAN, INF, 0, 1, 0, 0, 0, 1, 0), b(1), b(2, 2), small(0), b(0x80), b(0, 65)),
])

# Cell arrays in 2D and 3D, of both colour forms, without cells and with
# counts no command can hold.
SEEDS['cells'] = b''.join([
    rec('cell_arrays', b(1, 0), nums(0, 0, 0.5, 0.25), b(0), small(4), b(0), small(2), small(1) * 8),
    rec('cell_arrays', b(0, 0), nums(0.25, 0.25, 0.25, 0.75, 0.375, 0.5, 0.375, 0.75, 0.625),
        b(0), small(2), b(0), small(2), small(3) * 4),
    rec('cell_arrays', b(2, 1), nums(0, 0, 0, 1, 0, 0, 0, 1, 0), b(0), small(1), b(0), small(2),
        nums(1, 0, 0, 0, 1, 0)),
    rec('cell_arrays', b(1, 0), nums(0, 0, 1, 1), b(0), small(0), b(0x80)),
    rec('cell_arrays', b(1, 0), nums(NAN, 0, INF, 1), b(0), small(0xFFFF), b(0), small(0xFFFF)),
])

# Pick brackets about the lines and fills of the showcase: a hit box, an
# NPC volume and a degenerate one, immediate levels, pick-one and pick-all.
SEEDS['picks'] = b''.join([
    rec('pick', b(1), small(10), small(20), nums(3), b(0), b(0)),
    rec('polyline_set', b(1, 0, 1), b(2), nums(0.11, 0, 0.5, 0.11, 1, 0.5)),
    rec('level', b(0, 5)),
    rec('fill_areas', b(0), small(0), b(0), b(3), nums(0, 0, 0, 1, 0, 0, 0.5, 1, 0)),
    rec('texts', b(2), nums(0.1, 0.2, 0.5, 0, 0, 0), b(1), b(0, 2), small(1), b(65, 65)),
    rec('level', b(1)),
    rec('pick_end'),
    rec('pick', b(2), nums(0, 0, 0, 1, 1, 1), b(1), b(1)),
    rec('points', b(0, 2), nums(0.5, 0.5, 0.5, 0.25, 0.25, 0.25)),
    rec('cell_arrays', b(1, 0), nums(0, 0, 0.5, 0.25), b(0), small(2), b(0), small(2), small(1) * 4),
    rec('pick', b(2), nums(0.5, 0.5, 0.5, 0.5, 0.5, 0.5), b(1), b(0)),
    rec('points', b(0, 1), nums(0.5, 0.5, 0.5)),
    rec('pick', b(1), small(0xFFFF), small(0x8000), nums(NAN), b(0), b(3)),
    rec('polyline_set', b(1, 0, 1), b(2), nums(0, 0, 0, 1, 1, 1)),
    rec('frame', b(0)),
    rec('points', b(0, 1), nums(0.5, 0.5, 0.5)),
])

# Lines, a fill, a strip with edges and a mesh over the whole square on the
# bitmap of another depth, then cleared and clipped there by a viewport of
# the renderer's own and picked there, a mesh on the pixmap, text back on
# the bitmap.
SEEDS['retarget'] = b''.join([
    rec('retarget', b(1)),
    rec('polyline_set', b(1, 0, 2), b(2), nums(0, 0, 0, 1, 1, 0), b(2), nums(0, 1, 0, 1, 0, 0)),
    attr(29, small(2)),
    rec('fill_areas', b(0), small(0), b(0), b(3), nums(0, 0, 0, 1, 0, 0, 0.5, 1, 0)),
    attr(50, b(1)),
    rec('triangle_strip', b(0, 0, 0, 4), nums(0.125, 0.25, 0, 0.25, 0.75, 0, 0.625, 0.25, 0,
                                              0.75, 0.75, 0)),
    rec('quad_mesh', b(0, 0, 0, 2, 2, 0), nums(0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0)),
    rec('frame', b(6), small(2), small(2), num(0), small(3), small(3), num(1), b(0)),
    rec('points', b(0, 2), nums(0, 0, 0, 1, 1, 0)),
    rec('pick', b(1), small(8), small(8), nums(3), b(0), b(0)),
    rec('points', b(0, 2), nums(0, 0, 0.5, 1, 1, 0.5)),
    rec('pick_end'),
    rec('retarget', b(0)),
    rec('quad_mesh', b(0, 0, 0, 2, 2, 0), nums(0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0)),
    rec('retarget', b(1)),
    rec('texts', b(1), nums(0.25, 0.25), b(1), b(0, 2), small(1), b(65, 65)),
])


def trim_curve(order, points, tolerance, t_min, t_max, visible=1, knots=None):
    """A non-rational trim curve, by default over the clamped ramp of knots."""
    n = len(points)
    if knots is None:
        knots = [0] * order + [1] * (n - order + 1) + [0] * (order - 1)
    return b''.join([b(0, order - 1, n, visible), small(2), nums(tolerance, t_min, t_max),
                     b(1), nums(*knots), nums(*[v for p in points for v in p])])


def square(u0, v0, u1, v1):
    return [(u0, v0), (u1, v0), (u1, v1), (u0, v1), (u0, v0)]


# A bilinear surface of 3 x 3 spans (parameters 0 .. 3 each way) trimmed to
# a ring, solid with edges (the inner curve invisible), then hollow; then
# a bicubic one with a loop of non-numbers, a huge and a negative
# tolerance and an open self-crossing loop.
FLAT = [v for j in range(4) for i in range(4) for v in (0.25 * i, 0.25 * j, 0)]
RING_LOOPS = b''.join([
    b(1), trim_curve(2, square(-0.5, -0.5, 3.5, 3.5), 1, 0, 4),
    b(1), trim_curve(2, square(1.25, 0.75, 2.25, 2.25), 1, 0, 4, visible=0),
])
SEEDS['trimmed'] = b''.join([
    rec('trimmed_surface', small(2), nums(1, 1), b(1, 1, 0), b(0, 1, 1, 2, 2, 2),
        b(1), nums(0, 0, 1, 1, 1, 0), b(1), nums(0, 0, 1, 1, 1, 0), nums(*FLAT), RING_LOOPS),
    rec('trimmed_surface', small(2), nums(2, 2), b(0, 0, 1, 2, 2), b(0, 1, 1, 2, 2, 2),
        b(1), nums(0, 0, 1, 1, 1, 0), b(1), nums(0, 0, 1, 1, 1, 0), nums(*FLAT), RING_LOOPS),
    rec('trimmed_surface', small(2), nums(1, 1), b(1, 1, 0), b(0, 3, 3, 0, 0, 3),
        b(1), nums(0, 0, 0, 0, 1, 0, 0, 0), b(1), nums(0, 0, 0, 0, 1, 0, 0, 0), nums(*FLAT),
        b(1), trim_curve(4, [(NAN, 0), (1, NAN), (INF, 2), (0, 0)], 1, 0, 1),
        b(2), trim_curve(3, [(0.25, 0.25), (0.75, 0.25), (0.75, 0.75)], 1e38, -INF, INF),
        trim_curve(5, [(0.75, 0.75), (0.25, 0.75), (0.25, 0.25), (0.5, 1), (0.125, 0.5)], -2,
                   0.125, 2),
        b(1), trim_curve(2, [(0, 0), (1, 1), (1, 0), (0, 1)], 1, -1e38, 1e38)),
])

# Tessellations the bounds cut down: a curve of 4000 points asking the most
# steps, one adaptive with a tiny tolerance, thousands of isocurves per
# span on a grid of the most subdivisions and adaptive ones with edges.
SEEDS['bounds'] = b''.join([
    rec('long_curve', b(3, 2, 250, 0)),
    rec('long_curve', b(4), num('tiny'), b(8, 16, 0)),
    rec('dense_surface', b(1), small(23), small(23), b(1, 4, 0, 6, 6)),
    rec('dense_surface', b(0), small(6), small(6), b(0, 1, 1, 3, 3)),
])

# Model-clip volumes past the bound, and trim loops of thousands of points
# under thousands of isocurves.
SEEDS['trim_and_clip_bounds'] = b''.join([
    rec('many_half_spaces', b(2, 1, 4, 0, 2, 255, 15)),
    rec('many_half_spaces', b(0, 1, 3, 0)),
    rec('trimmed_isocurves', b(0), small(23), small(23), b(1, 0, 255, 15)),
    rec('trimmed_isocurves', b(1), small(6), small(6), b(0, 1, 100, 0)),
])


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), 'seeds-pex-render')
    os.makedirs(out, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(out, name + '.bin'), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
