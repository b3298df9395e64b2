#!/usr/bin/env python3
"""Writes the seed inputs of the public interface's fuzz target into fuzz/corpus/api.

Each seed is a call sequence in the byte format that tests/api/fuzz_driver.h decodes; the
encoder below mirrors its decoder. Run from anywhere: python3 fuzz/make_seeds.py
"""
import os

# Opcodes (byte % 20 in the driver).
SETTER, START, IMAGE_TS, EOS_TS, GYRO, ACCEL, HALL, FRAME = 0, 1, 2, 3, 4, 6, 7, 8
RESTART_CALMERIA, RESTART_HUSHGRAIN, QUERY, SET_MODE, ARM, DISARM, FINALIZE, INIT, PAIR = (
    11, 12, 13, 14, 15, 16, 17, 18, 19)
# Integer arguments: indexes into the driver's table.
I32 = {0: 0, 1: 1, -1: 2, 2: 3, 3: 4, 4: 5, 5: 6, 7: 7, 8: 8, 9: 9, 10: 10, 11: 11, 31: 12, 32: 13,
       33: 14, 64: 15, 65: 16, 100: 17, 101: 18, 102: 19, 128: 20, 129: 21, 256: 22, 1000: 23,
       30: 24, 60: 25, 240: 26, 'max': 27, 'min': 28}
NAN, INF, NINF, DMAX = 0, 1, 2, 3
# Timestamp codes (byte % 16).
T_DUP, T_BACK, T_BACK_SECONDS, T_GAP, T_FUTURE, T_MAX, T_MIN, T_RAW, T_ZERO, T_NEXT = range(10)


def i32(v):
    return [I32[v]]


def real(v):
    """A plain value in [-8, 8) as two bytes, or one of the special codes."""
    if isinstance(v, str):
        return [{'nan': NAN, 'inf': INF, '-inf': NINF, 'max': DMAX}[v]]
    c = int(v * 16) + 128
    assert 8 <= c < 256
    return [c, 0]


def ts(code=T_NEXT, jitter=0):
    return [code] + ([jitter & 0xFF] if code >= 9 else [])


def gyro(n, rates=(0.01, -0.02, 0.0), spread=True, form=0):
    b = [n]
    for axis in range(3):
        for i in range(n):
            b += real(rates[axis] if not isinstance(rates[axis], list) else rates[axis][i])
    b += [0 if spread else 1]
    if not spread:
        raise ValueError('use gyro_times for explicit times')
    return b + [form]


def gyro_times(n, codes, rates=(0.01, -0.02, 0.0), form=0):
    b = [n]
    for axis in range(3):
        for i in range(n):
            b += real(rates[axis])
    b += [1] + list(codes)  # one timestamp code a sample, no jitter
    return b + [form]


def image(code=0, patterns=(1, 2, 1)):
    """code: 0 the initialise size at minimum pitches, 5 another width, 6 empty, 7 taller,
    8 pitches + 16, 16 a narrow luma pitch, 24 a zero luma pitch."""
    return [code] + list(patterns)


def frame(flags=0, inp=None, out=None, refs=()):
    b = [flags] + (inp or image()) + (out or image(0, (0, 0, 0)))
    for r in refs:
        b += r
    return b


def pair(t=None, g=None, f=None):
    return [PAIR] + (t or ts()) + (g or gyro(4)) + (f or frame())


def header(w=0, h=0, fmt=2, engine=3, quality=1, pm=0, out=0, size=0, budget=0):
    return [w, h, fmt, engine, quality, pm, out, size] + i32(budget)


def frames(n, **kw):
    b = []
    for _ in range(n):
        b += pair(**kw)
    return b


SEEDS = {
    # The camera's way in every processing mode.
    'full_gyro_homography': header(engine=3, pm=0) + [START] + frames(8),
    'full_image_homography_422': header(fmt=0, engine=2, pm=0) + [START] + frames(6),
    'stabilise_affine_planar': header(fmt=1, engine=0, pm=1) + [START] + frames(6),
    'render_again': header(engine=5, pm=2) + [START] + frames(5),
    'noise_reduction_yvu': header(fmt=3, engine=1, pm=3) + [START] + frames(6),
    'resize_double': header(engine=2, pm=4, out=2) + [START] + frames(3),
    'nothing_mode': header(engine=4, pm=5) + [START] + frames(3),
    'steadrix5': header(fmt=0, engine=3, pm=1, size=8) + [START] + frames(5),
    'gyro_only_delay0': header(engine=4, pm=0) + [SETTER, 0] + i32(0) + [START] + frames(5),
    # Timestamps out of order, duplicated, missing, far ahead; gyro gaps of seconds.
    'timestamps_backwards': header(engine=3) + [START] + frames(3)
    + pair(t=ts(T_BACK)) + pair(t=ts(T_BACK_SECONDS)) + frames(3),
    'timestamps_duplicated': header(engine=1) + [START] + frames(2) + pair(t=ts(T_DUP))
    + pair(t=ts(T_DUP)) + frames(3),
    'timestamps_missing': header(engine=3) + [START] + frames(2)
    + [FRAME] + frame() + [GYRO] + gyro(4) + [FRAME] + frame() + frames(3),
    'timestamps_far_future': header(engine=3) + [START] + frames(2) + pair(t=ts(T_FUTURE))
    + pair(t=ts(T_MAX)) + pair(t=ts(T_MIN)) + frames(2),
    'gyro_gap_seconds': header(engine=3) + [START] + frames(2) + pair(t=ts(T_GAP))
    + pair(t=ts(T_GAP), g=gyro_times(3, [T_GAP, T_GAP, T_NEXT])) + frames(3),
    'end_of_scan': header(engine=1, pm=1) + [SETTER, 14, 5, SETTER, 19, 10, START]
    + [EOS_TS] + ts() + [GYRO] + gyro(5) + [FRAME] + frame() + [EOS_TS] + ts(T_BACK)
    + [FRAME] + frame() + frames(2),
    # Sensor values that are not numbers or out of range, and too many samples.
    'sensors_nan_inf': header(engine=3) + [START] + frames(2)
    + pair(g=gyro(3, rates=('nan', 'inf', '-inf'))) + [ACCEL, 3] + real('nan') * 3 + real('inf') * 3
    + real(-7.0) * 3 + [0, 1] + [HALL, 2] + i32('max') + i32(1) + i32('min') + i32(-1) + [0, 1]
    + frames(3),
    'gyro_flood': header(engine=3) + [START, IMAGE_TS] + ts() + [GYRO] + gyro(200)[0:1]
    + real(0.5) * 16 + real(-0.5) * 16 + real(0.25) * 16 + [0, 0] + [FRAME] + frame()
    + [GYRO, 201, 0, 0, FRAME] + frame() + [GYRO, 0, 0, 3] + frames(2),
    # The heap refusing requests inside frames, restarts and start.
    'heap_fault_frames': header(engine=3) + [START] + frames(2) + [ARM, 3] + frames(2)
    + [ARM, 0x85] + frames(2) + [DISARM] + frames(2),
    'heap_fault_start': header(engine=2) + [ARM, 40, START] + frames(2) + [DISARM, START]
    + frames(2),
    'heap_fault_restart': header(engine=5, pm=0) + [START] + frames(2) + [ARM, 10, RESTART_CALMERIA]
    + [ARM, 20, RESTART_HUSHGRAIN, DISARM, RESTART_CALMERIA, RESTART_HUSHGRAIN] + frames(3),
    # Buffers too small, configurations refused, calls out of order.
    'buffer_short_by_one': header(engine=3, size=2) + [START] + frames(2),
    'buffer_half': header(engine=3, size=1) + [START] + frames(2),
    'buffer_tiny': header(size=3) + [START] + frames(1),
    'format_unknown_then_good': header(fmt=4) + [START] + frames(1),
    'sizes_refused': header(w=8, h=9, fmt=5, quality=3) + [START] + frames(1),
    'out_of_order': header(engine=3) + frames(2) + [RESTART_CALMERIA, START, START] + frames(2)
    + [FINALIZE, FINALIZE] + frames(1) + [INIT] + i32(0) + [START] + frames(2),
    # A frame size change without re-initialise, odd pitches, missing planes, references.
    'frame_size_change': header(engine=3) + [START] + frames(2)
    + pair(f=frame(inp=image(5))) + pair(f=frame(inp=image(7))) + pair(f=frame(inp=image(6)))
    + frames(2),
    'pitches': header(fmt=1, engine=2) + [START] + pair(f=frame(0x20, inp=image(8, (1, 2, 3))))
    + pair(f=frame(0x20, inp=image(16))) + pair(f=frame(0x20, inp=image(24))) + frames(2),
    'references': header(engine=2, pm=1) + [START] + pair(f=frame(2, refs=[image()]))
    + pair(f=frame(6, refs=[image(), image()])) + pair(f=frame(4, refs=[image()]))
    + pair(f=frame(0x1A, refs=[image()])) + frames(2),
    'output_aliases_input': header(engine=2, pm=0) + [START] + pair(f=frame(0x18)) + frames(2),
    # Setters at their edges, then the engine restarted with them.
    'setters_extreme': header(engine=3) + [SETTER, 0] + i32(129) + [SETTER, 9] + real('nan')
    + [SETTER, 10] + i32(2) + real('inf') + [SETTER, 12] + real(0.5) + [SETTER, 13] + i32('max')
    + [SETTER, 14, 1, SETTER, 15] + real(7.9) + real(-7.0) + real('max') + real('nan')
    + [SETTER, 22] + i32(8) + [SETTER, 24] + i32(5) + [SETTER, 7] + i32(3) + [0, 0, 0, 0]
    + [START] + frames(3) + [SETTER, 19, 1, SETTER, 30, 1] + real('nan')
    + [RESTART_CALMERIA] + frames(2) + [QUERY, 0, QUERY, 1, QUERY, 2, 1, QUERY, 3, QUERY, 4,
                                        QUERY, 5],
    'delay_long_full': header(engine=2) + [SETTER, 0] + i32(31) + [START] + frames(4),
    'set_mode_after_start': header(engine=3) + [START] + frames(2) + [SET_MODE] + i32(4)
    + frames(2) + [SET_MODE] + i32(5) + frames(1) + [SET_MODE] + i32(-1) + frames(1),
    'read_frame_index': header(w=11, h=11, engine=2, pm=1) + [START]
    + pair(f=frame(0x40)) + pair(f=frame(0x41)),
}


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'corpus', 'api')
    os.makedirs(out, exist_ok=True)
    for name, data in SEEDS.items():
        assert all(0 <= b < 256 for b in data), name
        with open(os.path.join(out, name), 'wb') as f:
            f.write(bytes(data))
    print(f'{len(SEEDS)} seeds in {out}')


if __name__ == '__main__':
    main()
