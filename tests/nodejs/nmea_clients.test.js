// quayscope --nmea read by two independent NMEA 0183 parsers: the Signal K
// project's own (as a Signal K server reads it, checksums checked) and
// nmea-simple. Every sentence must be accepted; the values the Signal K
// parser takes from it must be our decoder's values of the datagrams it was
// made of, and, where that parser reads the datagram's $STALK form as the
// layouts say, the values it takes from that. QUAYSCOPE and MAKE_CAPTURE
// name the programs.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync, spawnSync } = require('node:child_process');
const Parser = require('@signalk/nmea0183-signalk');
const nmea = require('nmea-simple');

const QUAYSCOPE = process.env.QUAYSCOPE;
const MAKE_CAPTURE = process.env.MAKE_CAPTURE;
const KNOT = 1852 / 3600;
const NM = 1852;
const FT = 0.3048;
const DEG = Math.PI / 180;

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'quayscope-nmea-'));
test.after(() => fs.rmSync(scratch, { recursive: true, force: true }));

function run(args) {
  const r = spawnSync(QUAYSCOPE, args, { encoding: 'latin1', stdio: ['ignore', 'pipe', 'pipe'] });
  assert.strictEqual(r.status, 0, r.stderr);
  return r.stdout;
}

const lines = (text, end) => text.split(end).filter((l) => l.length > 0);

// The capture as saved output whose datagrams carry times a millisecond
// apart: read back, each sentence's tag block names its datagram.
const BASE_US = 1700000000000000n;
function timedSavedOutput() {
  const capture = path.join(scratch, 'every-kind.cap');
  execFileSync(MAKE_CAPTURE, ['--every-kind', '--seed', '12', '--datagrams', '600', '--output', capture]);
  const hex = lines(run([capture]), '\r\n').slice(1, -2);
  const saved = hex.map((l, i) => {
    const us = BASE_US + BigInt(i) * 1000n;
    return `(${us / 1000000n}.${String(us % 1000000n).padStart(6, '0')}) ${l}`;
  });
  const file = path.join(scratch, 'timed.txt');
  fs.writeFileSync(file, saved.join('\r\n') + '\r\n', 'latin1');
  return { capture, file, count: hex.length };
}

const rad = (deg) => deg * DEG;
const fromBow = (deg) => rad(deg > 180 ? deg - 360 : deg);
const coordinate = (deg, min, hemisphere) => (deg + min / 60) * (hemisphere === 'S' || hemisphere === 'W' ? -1 : 1);

// What each Signal K path must be, from our decoder's values of the
// datagram (j) and of those before it (latest).
function expectedValue(p, j, latest) {
  switch (p) {
    case 'environment.depth.belowTransducer':
      return [j.depth_ft * FT, 0.005];  // the sentence has centimetres
    case 'environment.wind.angleApparent':
      return [fromBow(latest.apparent_wind_angle_deg), 1e-9];
    case 'environment.wind.speedApparent':
      return [latest.apparent_wind_speed_kn * KNOT, 1e-9];
    case 'navigation.speedThroughWater':
      return [j.speed_through_water_kn * KNOT, 1e-9];
    case 'navigation.headingMagnetic':
      return [rad(latest.heading_magnetic_deg), 1e-9];
    case 'navigation.headingTrue':
      return [rad(latest.heading_magnetic_deg + latest.variation_deg), 1e-9];
    case 'navigation.magneticVariation':
      return [rad(latest.variation_deg), 1e-9];
    case 'environment.water.temperature':
      return [j.water_temperature_c + 273.15, 1e-9];
    case 'navigation.log':
      return [latest.total_log_nm * NM, 1e-6];
    case 'navigation.trip.log':
      return [latest.trip_nm * NM, 1e-6];
    case 'steering.rudderAngle':
      return [rad(j.rudder_deg), 1e-9];
    case 'navigation.position':
      return [
        {
          latitude: coordinate(latest.latitude_deg, latest.latitude_min, latest.latitude_hemisphere),
          longitude: coordinate(latest.longitude_deg, latest.longitude_min, latest.longitude_hemisphere),
        },
        1e-9,
      ];
    case 'navigation.speedOverGround':
      return [latest.speed_over_ground_kn * KNOT, 1e-9];
    case 'navigation.courseOverGroundTrue':
      return [rad((latest.course_over_ground_magnetic_deg + latest.variation_deg + 360) % 360), 1e-9];
    case 'navigation.datetime': {
      const t = Date.UTC(latest.year, latest.month - 1, latest.day, latest.utc_hours, latest.utc_minutes, latest.utc_seconds);
      return [new Date(t).toISOString(), 0];
    }
    case 'navigation.courseRhumbline.crossTrackError':
      // The parser's sign: positive when told to steer left.
      return [j.cross_track_error_nm * NM * (j.steer === 'right' ? -1 : 1), 1e-6];
    default:
      return undefined;
  }
}

// Paths the parser adds of its own, with nothing of ours to compare.
const OWN_PATHS = new Set(['navigation.magneticVariationAgeOfService']);

function near(actual, [expected, tolerance], where) {
  if (typeof expected === 'object') {
    for (const k of Object.keys(expected)) near(actual[k], [expected[k], tolerance], `${where}.${k}`);
  } else if (Number.isNaN(expected)) {
    // Not seen yet: the sentence leaves the field empty, and the parser says null.
    assert.strictEqual(actual, null, where);
  } else if (typeof expected === 'number') {
    // The parser converts with rounded constants (0.514444 m/s a knot):
    // a millionth of the value is its own rounding.
    const allowed = Math.max(tolerance, 1e-6 * Math.abs(expected));
    assert.ok(Math.abs(actual - expected) <= allowed, `${where}: ${actual}, expected ${expected}`);
  } else {
    assert.strictEqual(actual, expected, where);
  }
}

const values = (delta) => (delta === null ? [] : delta.updates.flatMap((u) => u.values));

// Kinds whose $STALK form the parser reads as the layouts do: there its
// reading and the standard sentence's must agree too. (Not the halves of a
// position: our latest position may come from 0x58, which that parser does
// not read.)
const READ_ALIKE = new Set([0x00, 0x10, 0x11, 0x22, 0x27, 0x99]);

test('every sentence accepted by both parsers, with our values', () => {
  const { capture, file, count } = timedSavedOutput();
  const json = lines(run(['--json', '--text', file]), '\n').map((l) => JSON.parse(l));
  assert.strictEqual(json.length, count);
  const stalk = lines(run(['--stalk', '--text', file]), '\r\n');
  const tagged = lines(run(['--nmea', '--timestamps', '--text', file]), '\r\n');

  // Live, without tag blocks, the capture gives the same sentences.
  const bare = tagged.map((s) => s.slice(s.indexOf('$')));
  assert.deepStrictEqual(lines(run(['--nmea', capture]), '\r\n'), bare);

  const byDatagram = new Map();
  for (const s of tagged) {
    const m = /^\\c:(\d+)\*[0-9A-F]{2}\\(\$.*)$/.exec(s);
    assert.ok(m, `no tag block: ${s}`);
    const i = Number(BigInt(m[1]) - BASE_US / 1000n);
    if (!byDatagram.has(i)) byDatagram.set(i, []);
    byDatagram.get(i).push(m[2]);
  }

  const fromNmea = new Parser({ validateChecksum: true });
  const fromStalk = new Parser({ validateChecksum: true });
  const latest = {};
  const kinds = new Set();
  json.forEach((j, i) => {
    if (j.kind !== null && j.error === undefined) Object.assign(latest, j);
    const stalkValues = values(fromStalk.parse(stalk[i]));
    for (const sentence of byDatagram.get(i) || []) {
      kinds.add(sentence.slice(3, 6));
      const known = ['DBT', 'MWV', 'VHW', 'HDM', 'HDG', 'RMC', 'GLL'].includes(sentence.slice(3, 6));
      const packet = known ? nmea.parseNmeaSentence(sentence) : nmea.parseUnsafeNmeaSentence(sentence);
      assert.ok(packet.chxOk, `nmea-simple: bad checksum in ${sentence}`);

      for (const v of values(fromNmea.parse(sentence))) {
        if (OWN_PATHS.has(v.path)) continue;
        const expected = expectedValue(v.path, j, latest);
        assert.ok(expected !== undefined, `${sentence}: ${v.path} unexpected`);
        near(v.value, expected, `${j.bytes} -> ${sentence}: ${v.path}`);
        const same = stalkValues.find((s) => s.path === v.path);
        if (same && READ_ALIKE.has(j.command)) near(v.value, [same.value, expected[1]], `${sentence} against ${stalk[i]}`);
      }
    }
  });
  for (const k of ['DPT', 'DBT', 'MWV', 'VHW', 'MTW', 'VLW', 'HDM', 'HDG', 'RSA', 'RMC', 'GLL', 'XTE'])
    assert.ok(kinds.has(k), `the capture gave no ${k}`);
});

// A short passage whose values are worked out by hand from the bytes, each
// datagram a millisecond after the one before: what the Signal K parser
// takes from our sentences must be these values, whatever our decoder says.
const PASSAGE = [
  '00 02 00 2C 01', // depth 0x012C = 300 tenths: 30.0 ft = 9.144 m, sent as 9.14
  '10 01 01 2E', // apparent wind angle 0x012E = 302 half degrees: 151°
  '11 01 12 04', // apparent wind speed 18 + 4/10 = 18.4 kn
  '99 00 03', // variation 3° west
  '9C A1 13 04', // heading U = 0xA: 2 × 90 + 0x13 × 2 + 1 = 219°; rudder 4° to starboard
  '26 04 07 01 07 01 40', // speed through water 0x0107 = 263 hundredths: 2.63 kn, marked valid
  '27 01 0D 01', // water temperature (0x010D - 100) / 10 = 16.9 °C
  '25 04 1C BF 96 8B 00', // total and trip log, below
  '54 51 CE 0E', // 14:51:37 UTC: hours 0x0E, minutes 0xCE >> 2 = 51, seconds (2 << 4) + 5 = 37
  '56 51 05 19', // 5 May 2025
  '52 01 52 00', // speed over ground 0x52 = 82 tenths: 8.2 kn
  '53 20 21', // course U = 2: 2 × 90 + 0x21 × 2 = 246° magnetic, 243° true with the variation
  '50 02 32 54 12', // latitude 50° 0x1254 = 4692 hundredths: 46.92' north
  '51 02 01 B2 06', // longitude 1° 0x06B2 = 1714 hundredths: 17.14' west
  '85 06 5B E9 19 1C 47 00 B8', // cross-track error 0x05B = 91 hundredths: 0.91 nm, steer right
];
// 0x25: total = (b2 + 256 b3 + 65536 hi(b1)) / 10 = (0x1C + 0xBF00) / 10 = 4892.4 nm;
// trip = (b4 + 256 b5 + 65536 lo(b6)) / 100 = (0x96 + 0x8B00) / 100 = 357.34 nm.

const STATED = {
  'environment.depth.belowTransducer': 9.14,
  'environment.wind.angleApparent': 151 * DEG,
  'environment.wind.speedApparent': 18.4 * KNOT,
  'navigation.magneticVariation': -3 * DEG,
  'navigation.headingMagnetic': 219 * DEG,
  'navigation.headingTrue': 216 * DEG,
  'steering.rudderAngle': 4 * DEG,
  'navigation.speedThroughWater': 2.63 * KNOT,
  'environment.water.temperature': 16.9 + 273.15,
  'navigation.log': 4892.4 * NM,
  'navigation.trip.log': 357.34 * NM,
  'navigation.speedOverGround': 8.2 * KNOT,
  'navigation.courseOverGroundTrue': 243 * DEG,
  'navigation.datetime': '2025-05-05T14:51:37.000Z',
  'navigation.position': { latitude: 50 + 46.92 / 60, longitude: -(1 + 17.14 / 60) },
  // The parser's sign: negative when told to steer right.
  'navigation.courseRhumbline.crossTrackError': -0.91 * NM,
};

test('the Signal K parser takes the values worked out from the bytes', () => {
  const saved = PASSAGE.map((hex, i) => `(1700000000.${String(i * 1000).padStart(6, '0')}) ${hex} `);
  const file = path.join(scratch, 'passage.txt');
  fs.writeFileSync(file, saved.join('\r\n') + '\r\n', 'latin1');
  const parser = new Parser({ validateChecksum: true });
  const published = new Set();
  for (const sentence of lines(run(['--nmea', '--text', file]), '\r\n')) {
    for (const v of values(parser.parse(sentence))) {
      if (OWN_PATHS.has(v.path)) continue;
      assert.ok(v.path in STATED, `${sentence}: ${v.path} = ${JSON.stringify(v.value)}, not stated`);
      near(v.value, [STATED[v.path], 1e-9], `${sentence}: ${v.path}`);
      published.add(v.path);
    }
  }
  assert.deepStrictEqual([...published].sort(), Object.keys(STATED).sort());
});
