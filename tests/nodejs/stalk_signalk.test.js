// quayscope --stalk read by the Signal K project's own parser, as a Signal K
// server reads it: every sentence accepted with its checksum checked, and
// the values the parser takes from it those that the test computes from the
// datagram's bytes. Run by CTest: QUAYSCOPE and MAKE_CAPTURE name the
// programs.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync, spawnSync } = require('node:child_process');
const Parser = require('@signalk/nmea0183-signalk');

const QUAYSCOPE = process.env.QUAYSCOPE;
const MAKE_CAPTURE = process.env.MAKE_CAPTURE;

const KNOT = 1852 / 3600;
const NM = 1852;
const FT = 0.3048;
const DEG = Math.PI / 180;

const word = (b, i) => b[i] + 256 * b[i + 1];
const hi = (x) => x >> 4;
const lo = (x) => x & 0x0f;
const signed = (x) => (x > 127 ? x - 256 : x);
const bits = (x) => ((x >> 2) & 1) + ((x >> 3) & 1);

// The parser's reading of the packed heading: its odd-degree term is 2 when
// bit 0 of U is set and 1 otherwise, where the layout counts the bits of
// U AND 0x0C.
function parserHeading(b) {
  const u = hi(b[1]);
  const odd = (u & 0x0c) === 0 ? 0 : u & 1 ? 2 : 1;
  return ((u & 3) * 90 + (b[2] & 0x3f) * 2 + odd) * DEG;
}

// 0x54 and 0x56 give one date and time between them, 0x50 and 0x51 one
// position: each once the other half has been seen.
const seen = {};
const position = () =>
  seen.latitude === undefined || seen.longitude === undefined
    ? []
    : [['navigation.position', { longitude: seen.longitude, latitude: seen.latitude }]];
const datetime = () =>
  seen.time === undefined || seen.date === undefined
    ? []
    : [['navigation.datetime', new Date(Date.UTC(...seen.date, ...seen.time)).toISOString()]];

// What the parser publishes for each kind, computed from the bytes; null
// where it decodes nothing. Where it reads otherwise than the layouts,
// the comment says so: this test holds it to its own reading.
const EXPECTED = {
  0x00: (b) => [['environment.depth.belowTransducer', (word(b, 3) / 10) * FT]],
  0x01: () => null,
  0x10: (b) => {
    const half = (256 * b[2] + b[3]) / 2;
    return [['environment.wind.angleApparent', (half > 180 ? half - 360 : half) * DEG]];
  },
  0x11: (b) => [['environment.wind.speedApparent', ((b[2] & 0x7f) + lo(b[3]) / 10) * KNOT]],
  // It adds b2 and b3 instead of reading one word; the generator's speeds keep b3 at 0.
  0x20: (b) => [['navigation.speedThroughWater', ((b[2] + b[3]) / 10) * KNOT]],
  // It writes the trip to navigation.trip, not navigation.trip.log.
  0x21: (b) => [['navigation.trip', ((b[2] + 256 * b[3] + 65536 * lo(b[4])) / 100) * NM]],
  0x22: (b) => [['navigation.log', (word(b, 2) / 10) * NM]],
  0x23: () => null,
  0x25: (b) => [
    ['navigation.trip', ((b[4] + 256 * b[5] + 65536 * lo(b[6])) / 100) * NM],
    ['navigation.log', ((b[2] + 256 * b[3] + 65536 * hi(b[1])) / 10) * NM],
  ],
  // The first speed only when hi(b6) bit 2 says it is valid; the second is
  // the average while hi(b6) bit 3 is clear.
  0x26: (b) => {
    const out = [];
    if (hi(b[6]) & 4) out.push(['navigation.speedThroughWater', (word(b, 2) / 100) * KNOT]);
    if (!(hi(b[6]) & 8)) out.push(['navigation.averageSpeedThroughWater', (word(b, 4) / 100) * KNOT]);
    return out;
  },
  0x27: (b) => [['environment.water.temperature', (word(b, 2) - 100) / 10 + 273.15]],
  0x30: () => null,
  0x36: () => null,
  0x50: (b) => {
    const w = word(b, 3);
    seen.latitude = (b[2] + (w & 0x7fff) / 100 / 60) * (w & 0x8000 ? -1 : 1);
    return position();
  },
  0x51: (b) => {
    const w = word(b, 3);
    seen.longitude = (b[2] + (w & 0x7fff) / 100 / 60) * (w & 0x8000 ? 1 : -1);
    return position();
  },
  0x52: (b) => [['navigation.speedOverGround', (word(b, 2) / 10) * KNOT]],
  0x53: (b) => {
    const u = hi(b[1]);
    return [['navigation.courseOverGroundMagnetic', ((u & 3) * 90 + (b[2] & 0x3f) * 2 + (u & 0x0c) / 8) * DEG]];
  },
  0x54: (b) => {
    seen.time = [b[3], b[2] >> 2, ((b[2] & 3) << 4) + hi(b[1])];
    return datetime();
  },
  0x56: (b) => {
    seen.date = [2000 + b[3], hi(b[1]) - 1, b[2]];
    return datetime();
  },
  // It replaces the dilution with 148 when one satellite is seen.
  0x57: (b) => [
    ['navigation.gnss.satellites', hi(b[1])],
    ['navigation.gnss.horizontalDilution', hi(b[1]) === 1 ? 148 : b[2]],
  ],
  0x58: () => null,
  0x82: (b) => {
    const c = [b[2] & 0x3f, (lo(b[4]) << 2) + (b[2] >> 6), ((b[6] & 3) << 4) + hi(b[4]), b[6] >> 2];
    // It strips leading and trailing '0's from the name.
    const name = String.fromCharCode(...c.map((v) => v + 0x30)).replace(/^0+|0+$/g, '');
    return [['navigation.courseRhumbline.nextPoint.ID', name]];
  },
  0x84: (b) => {
    const course = (hi(b[2]) >> 2) * 90 + b[3] / 2;
    const mode = lo(b[4]);
    const state = mode & 8 ? 'route' : mode & 4 ? 'wind' : mode & 2 ? 'auto' : 'standby';
    // A heading, course or rudder angle of 0 is never published by it.
    return [
      ['navigation.headingMagnetic', parserHeading(b)],
      ['steering.autopilot.target.headingMagnetic', course * DEG],
      ['steering.rudderAngle', signed(b[6]) * DEG],
      ['steering.autopilot.state', state],
    ].filter(([, v]) => v !== 0);
  },
  0x85: (b) => {
    const X = hi(b[1]), V = hi(b[3]), U = lo(b[3]), Z = hi(b[4]), W = lo(b[4]), Y = hi(b[6]), F = lo(b[6]);
    const out = [];
    // Its sign: negative when the pilot is told to steer right.
    if (F & 1) out.push(['navigation.courseRhumbline.crossTrackError', ((256 * X + b[2]) / 100) * NM * (Y & 4 ? -1 : 1)]);
    if (F & 2)
      out.push([
        U & 8 ? 'navigation.courseRhumbline.bearingToDestinationTrue' : 'navigation.courseRhumbline.bearingToDestinationMagnetic',
        ((U & 3) * 90 + (16 * W + V) / 2) * DEG,
      ]);
    if (F & 4) out.push(['navigation.courseRhumbline.nextPoint.distance', ((16 * b[5] + Z) / (Y & 1 ? 100 : 10)) * NM]);
    return out;
  },
  0x86: () => null,
  0x89: () => null,
  0x99: (b) => [['navigation.magneticVariation', -signed(b[2]) * DEG]],
  0x9c: (b) =>
    [
      ['navigation.headingMagnetic', parserHeading(b)],
      ['steering.rudderAngle', signed(b[3]) * DEG],
    ].filter(([, v]) => v !== 0),
};

function close(actual, expected, where) {
  if (typeof expected === 'number') {
    assert.ok(Math.abs(actual - expected) <= 1e-6 * Math.max(1, Math.abs(expected)), `${where}: ${actual}, expected ${expected}`);
  } else if (expected !== null && typeof expected === 'object') {
    for (const key of Object.keys(expected)) close(actual[key], expected[key], `${where}.${key}`);
  } else {
    assert.strictEqual(actual, expected, where);
  }
}

function checksum(text) {
  let sum = 0;
  for (const c of text) sum ^= c.charCodeAt(0);
  return sum.toString(16).toUpperCase().padStart(2, '0');
}

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'quayscope-stalk-'));
test.after(() => fs.rmSync(scratch, { recursive: true, force: true }));

function capture(name, args) {
  const file = path.join(scratch, name);
  execFileSync(MAKE_CAPTURE, [...args, '--output', file]);
  return file;
}

function run(args) {
  const r = spawnSync(QUAYSCOPE, args, { encoding: 'latin1', stdio: ['ignore', 'pipe', 'pipe'] });
  assert.strictEqual(r.status, 0, r.stderr);
  return r;
}

// The datagrams of the hex view: the bytes the sentences must carry.
function hexDatagrams(file) {
  const lines = run([file]).stdout.split('\r\n').slice(2, -2);
  return lines.map((l) => l.trim().split(' ').map((h) => parseInt(h, 16)));
}

const tagged = /^(?:\\c:(\d+)\*([0-9A-F]{2})\\)?\$(STALK(?:,[0-9A-F]{2})+)\*([0-9A-F]{2})$/;

test('every kind: each sentence accepted and read as its bytes say', () => {
  const file = capture('every-kind.cap', ['--every-kind', '--seed', '8', '--datagrams', '400']);
  const r = run(['--stalk', file]);
  assert.match(r.stderr, /^Quayscope Rev\. 1\.01\r\n\r\nSeatalk Collisions :     1\r\nUART Overrun Errors:     0\r\n$/);
  assert.ok(r.stdout.endsWith('\r\n'));
  const sentences = r.stdout.slice(0, -2).split('\r\n');
  const datagrams = hexDatagrams(file);
  assert.strictEqual(sentences.length, datagrams.length);

  const parser = new Parser({ validateChecksum: true });
  const kindsSeen = new Set();
  sentences.forEach((sentence, i) => {
    const m = tagged.exec(sentence);
    assert.ok(m && m[1] === undefined, `not a bare $STALK sentence: ${sentence}`);
    assert.strictEqual(m[4], checksum(m[3]), sentence);
    const bytes = m[3].split(',').slice(1).map((h) => parseInt(h, 16));
    assert.deepStrictEqual(bytes, datagrams[i]);

    const delta = parser.parse(sentence);
    const expected = EXPECTED[bytes[0]](bytes);
    kindsSeen.add(bytes[0]);
    if (expected === null) return assert.strictEqual(delta, null, sentence);
    const values = delta.updates.flatMap((u) => u.values);
    assert.deepStrictEqual(values.map((v) => v.path).sort(), expected.map(([p]) => p).sort(), sentence);
    for (const [p, value] of expected) close(values.find((v) => v.path === p).value, value, `${sentence} ${p}`);
  });
  assert.strictEqual(kindsSeen.size, Object.keys(EXPECTED).length, 'the capture holds every kind');
});

test('timestamps: the tag block gives the delta the time of the datagram', () => {
  const file = capture('short.cap', ['--seed', '9', '--datagrams', '50']);
  const before = Date.now();
  const r = run(['--stalk', '--timestamps', file]);
  const after = Date.now();
  const parser = new Parser({ validateChecksum: true });
  const sentences = r.stdout.slice(0, -2).split('\r\n');
  assert.strictEqual(sentences.length, hexDatagrams(file).length);
  for (const sentence of sentences) {
    const m = tagged.exec(sentence);
    assert.ok(m && m[1] !== undefined, `no tag block: ${sentence}`);
    assert.strictEqual(m[2], checksum(`c:${m[1]}`), sentence);
    const millis = Number(m[1]);
    assert.ok(millis >= before - 1 && millis <= after, `${millis} outside the run`);
    const delta = parser.parse(sentence);
    if (delta === null) continue;
    for (const u of delta.updates) assert.strictEqual(u.timestamp, new Date(millis).toISOString(), sentence);
  }
});
