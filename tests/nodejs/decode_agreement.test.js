// Our decoding against the Signal K parser's: the same datagrams, given to
// it as $STALK sentences, must give the same values in SI units, to within
// half a step of the bus's own resolution. Where it is known to read a kind
// otherwise, the case names the path, our value and what it publishes
// there, both worked out from the bytes, and why our reading stands; the
// test then holds each side to its value, so that a change in either shows.
//
// DECODE_LINES names the decode_lines program (our JSON, one line per
// datagram). Runs offline on the pinned parser in ./node_modules.
'use strict'

const test = require('node:test')
const assert = require('node:assert/strict')
const { execFileSync } = require('node:child_process')
const Parser = require('@signalk/nmea0183-signalk')

const DECODE_LINES = process.env.DECODE_LINES
const KN = 1852 / 3600
const NM = 1852
const FT = 0.3048
const DEG = Math.PI / 180
const C = (celsius) => celsius + 273.15

function stalk(hex) {
  const body = 'STALK,' + hex.split(' ').join(',')
  let sum = 0
  for (const ch of body) sum ^= ch.charCodeAt(0)
  return '$' + body + '*' + sum.toString(16).toUpperCase().padStart(2, '0')
}

function signalk(hexes) {
  // A parser of its own per case: it keeps the first half of a position
  // and of a date and time for the datagram that completes it.
  const parser = new Parser({ validateChecksum: true })
  let delta = null
  for (const hex of hexes) delta = parser.parse(stalk(hex))
  const values = new Map()
  for (const update of delta ? delta.updates : []) for (const v of update.values) values.set(v.path, v.value)
  return values
}

function ours(hexes) {
  const out = execFileSync(DECODE_LINES, [], { input: hexes.join('\n') + '\n', encoding: 'utf8' })
  return out.trimEnd().split('\n').map((line) => JSON.parse(line))
}

const heading = (deg) => [deg * DEG, DEG]
const fromBow = (deg) => (deg > 180 ? deg - 360 : deg)
const degreesMinutes = (deg, min, negative) => (negative ? -1 : 1) * (deg + min / 60)
const pad = (n) => String(n).padStart(2, '0')

// What our decoding says in Signal K's terms: each path with the value and
// the bus's step there. A value marked defective or not valid is not said.
const meaning = {
  depth: (o) => (o.transducer_defective ? {} : { 'environment.depth.belowTransducer': [o.depth_ft * FT, 0.1 * FT] }),
  apparent_wind_angle: (o) => ({ 'environment.wind.angleApparent': [fromBow(o.apparent_wind_angle_deg) * DEG, 0.5 * DEG] }),
  apparent_wind_speed: (o) => ({ 'environment.wind.speedApparent': [o.apparent_wind_speed_kn * KN, 0.1 * KN] }),
  speed_through_water: (o) => ({ 'navigation.speedThroughWater': [o.speed_through_water_kn * KN, 0.1 * KN] }),
  trip_mileage: (o) => ({ 'navigation.trip.log': [o.trip_nm * NM, 0.01 * NM] }),
  total_mileage: (o) => ({ 'navigation.log': [o.total_log_nm * NM, 0.1 * NM] }),
  water_temperature: (o) => (o.sensor_defective ? {} : { 'environment.water.temperature': [C(o.water_temperature_c), 1] }),
  total_and_trip_log: (o) => ({
    'navigation.log': [o.total_log_nm * NM, 0.1 * NM],
    'navigation.trip.log': [o.trip_nm * NM, 0.01 * NM]
  }),
  speed_through_water_2: (o) => ({
    ...(o.speed_valid ? { 'navigation.speedThroughWater': [o.speed_through_water_kn * KN, 0.01 * KN] } : {}),
    ...('average_speed_kn' in o ? { 'navigation.averageSpeedThroughWater': [o.average_speed_kn * KN, 0.01 * KN] } : {})
  }),
  water_temperature_2: (o) => ({ 'environment.water.temperature': [C(o.water_temperature_c), 0.1] }),
  speed_over_ground: (o) => ({ 'navigation.speedOverGround': [o.speed_over_ground_kn * KN, 0.1 * KN] }),
  course_over_ground: (o) => ({ 'navigation.courseOverGroundMagnetic': [o.course_over_ground_magnetic_deg * DEG, 0.5 * DEG] }),
  satellites: (o) => ({ 'navigation.gnss.satellites': [o.satellites, 1], 'navigation.gnss.horizontalDilution': [o.hdop, 1] }),
  waypoint_name: (o) => (o.bad_complement ? {} : { 'navigation.courseRhumbline.nextPoint.ID': [o.waypoint] }),
  autopilot: (o) => ({
    'navigation.headingMagnetic': heading(o.heading_magnetic_deg),
    'steering.autopilot.target.headingMagnetic': [o.autopilot_course_deg * DEG, 0.5 * DEG],
    'steering.rudderAngle': [o.rudder_deg * DEG, DEG],
    'steering.autopilot.state': [o.track ? 'route' : o.wind_vane ? 'wind' : o.autopilot_mode]
  }),
  navigation_to_waypoint: (o) => {
    const said = {}
    const rhumbline = 'navigation.courseRhumbline.'
    // Signal K counts the error negative when the boat must steer right.
    const error = (o.steer === 'right' ? -1 : 1) * o.cross_track_error_nm * NM
    if (o.cross_track_error_valid) said[rhumbline + 'crossTrackError'] = [error, 0.01 * NM]
    const reference = o.bearing_reference === 'true' ? 'True' : 'Magnetic'
    if (o.bearing_valid) said[rhumbline + 'bearingToDestination' + reference] = [o.bearing_to_waypoint_deg * DEG, 0.5 * DEG]
    if (o.distance_valid) said[rhumbline + 'nextPoint.distance'] = [o.distance_to_waypoint_nm * NM, 0.01 * NM]
    return said
  },
  magnetic_variation: (o) => ({ 'navigation.magneticVariation': [o.variation_deg * DEG, DEG] }),
  heading_and_rudder: (o) => ({
    'navigation.headingMagnetic': heading(o.heading_magnetic_deg),
    'steering.rudderAngle': [o.rudder_deg * DEG, DEG]
  })
}

// Kinds that complete each other: the second's meaning takes the first's.
const pairMeaning = {
  'latitude+longitude': ([lat, lon]) => ({
    'navigation.position': [
      {
        latitude: degreesMinutes(lat.latitude_deg, lat.latitude_min, lat.latitude_hemisphere === 'S'),
        longitude: degreesMinutes(lon.longitude_deg, lon.longitude_min, lon.longitude_hemisphere === 'W')
      },
      0.01 / 60
    ]
  }),
  'utc_time+date': ([t, d]) => ({
    'navigation.datetime': [`${d.year}-${pad(d.month)}-${pad(d.day)}T${pad(t.utc_hours)}:${pad(t.utc_minutes)}:${pad(t.utc_seconds)}.000Z`]
  })
}

const SUMS = 'it adds b2 and b3 where the layout reads one word, low byte first; the two agree only while b3 is 0'
const ODD_DEGREE = "its odd degree is 2 when bit 0 of U is set and 1 otherwise; the layout counts U's upper bits set"
const ZERO = 'it never publishes a heading, course or rudder angle of 0; 0 is a value'
const TRIP_PATH = 'it writes the trip to navigation.trip instead of navigation.trip.log'
const FLAGS = 'it ignores the flags, so a depth from a transducer marked defective is published as good'
const LENGTH = 'it does not compare the length with the attribute byte: a short datagram gives a plausible but false value'
const TOP_BIT = 'it drops bit 15 of the depth word (a depth past 3276.7 ft), which the layout counts'
const STRIPS = "it strips every leading and trailing '0' from the name"
const COMPLEMENT = 'it does not check the complements, so a damaged name is published'

const cases = [
  { hex: ['00 02 00 2C 01'] },
  { hex: ['00 02 83 2C 01'] },
  { hex: ['00 02 00 FF 7F'] },
  {
    hex: ['00 02 00 01 80'],
    // Ours: 0x8001 = 32769 tenths, 3276.9 ft.
    otherwise: [{ path: 'environment.depth.belowTransducer', ours: 3276.9 * FT, theirs: 0.1 * FT, step: 0.1 * FT, why: TOP_BIT }]
  },
  { hex: ['00 02 04 2C 01'], otherwise: [{ path: 'environment.depth.belowTransducer', ours: undefined, theirs: 30 * FT, why: FLAGS }] },
  { hex: ['00 01 00 2C'], otherwise: [{ path: 'environment.depth.belowTransducer', ours: undefined, theirs: 4.4 * FT, why: LENGTH }] },
  { hex: ['10 01 00 5A'] },
  { hex: ['10 01 00 01'] },
  { hex: ['10 01 01 68'] },
  { hex: ['10 01 02 1C'] },
  { hex: ['11 01 0C 05'] },
  { hex: ['11 01 8C 05'] },
  { hex: ['20 01 37 00'] },
  // Ours: 0x0137 = 311 tenths, 31.1 kn.
  { hex: ['20 01 37 01'], otherwise: [{ path: 'navigation.speedThroughWater', ours: 31.1 * KN, theirs: 5.6 * KN, why: SUMS }] },
  {
    hex: ['21 02 D2 04 00'],
    otherwise: [
      { path: 'navigation.trip.log', ours: 12.34 * NM, theirs: undefined, why: TRIP_PATH },
      { path: 'navigation.trip', ours: undefined, theirs: 12.34 * NM, step: 0.01 * NM, why: TRIP_PATH }
    ]
  },
  { hex: ['22 02 D2 04 00'] },
  {
    hex: ['23 01 14 44'],
    // Ours: 0x14 = 20 °C.
    otherwise: [{ path: 'environment.water.temperature', ours: C(20), theirs: undefined, why: 'it publishes nothing for this kind' }]
  },
  {
    hex: ['25 04 39 30 D2 04 00'],
    otherwise: [
      { path: 'navigation.trip.log', ours: 12.34 * NM, theirs: undefined, why: TRIP_PATH },
      { path: 'navigation.trip', ours: undefined, theirs: 12.34 * NM, step: 0.01 * NM, why: TRIP_PATH }
    ]
  },
  { hex: ['26 04 26 02 10 01 40'] },
  { hex: ['26 04 26 02 10 01 00'] },
  { hex: ['26 04 26 02 10 01 C0'] },
  { hex: ['27 01 22 01'] },
  { hex: ['27 01 5F 00'] },
  { hex: ['50 02 38 E8 0C', '51 02 03 C5 04'], pair: 'latitude+longitude' },
  { hex: ['50 02 38 E8 8C', '51 02 03 C5 84'], pair: 'latitude+longitude' },
  { hex: ['52 01 37 00'] },
  { hex: ['53 70 26'] },
  { hex: ['53 C0 00'] },
  { hex: ['53 00 00'] },
  { hex: ['54 11 3C 0E', '56 C1 12 18'], pair: 'utc_time+date' },
  { hex: ['54 B1 EF 17', '56 21 1D 18'], pair: 'utc_time+date' },
  { hex: ['57 80 02'] },
  {
    hex: ['57 10 02'],
    otherwise: [{ path: 'navigation.gnss.horizontalDilution', ours: 2, theirs: 148, why: 'it replaces the dilution with 148 when one satellite is seen' }]
  },
  { hex: ['82 05 91 6E 1A E5 FF 00'] },
  // Ours: 0x27 + 0x30 'W', (8 << 2) + 0x30 'P', 1 + 0x30 '1', 0 + 0x30 '0'.
  { hex: ['82 05 27 D8 18 E7 00 FF'], otherwise: [{ path: 'navigation.courseRhumbline.nextPoint.ID', ours: 'WP10', theirs: 'WP1', why: STRIPS }] },
  { hex: ['82 05 91 6E 1A E5 FF 01'], otherwise: [{ path: 'navigation.courseRhumbline.nextPoint.ID', ours: undefined, theirs: 'AZao', why: COMPLEMENT }] },
  { hex: ['84 26 8C 3C 02 00 03 00 00'] },
  { hex: ['84 46 4B 64 00 00 03 00 00'] },
  { hex: ['84 86 0C 3D 06 00 FD 00 00'] },
  { hex: ['84 26 8C 3C 0A 00 F6 00 00'] },
  // Ours: U = 5: 90 + 0x0C × 2 + one of U's upper bits = 115°.
  { hex: ['84 56 0C 3C 02 00 03 00 00'], otherwise: [{ path: 'navigation.headingMagnetic', ours: 115 * DEG, theirs: 116 * DEG, why: ODD_DEGREE }] },
  // Ours: U = 0xE: 180 + 0x0C × 2 + both upper bits = 206°.
  { hex: ['84 E6 0C 3C 02 00 03 00 00'], otherwise: [{ path: 'navigation.headingMagnetic', ours: 206 * DEG, theirs: 205 * DEG, why: ODD_DEGREE }] },
  {
    hex: ['84 06 00 00 02 00 00 00 00'],
    otherwise: [
      { path: 'navigation.headingMagnetic', ours: 0, theirs: undefined, why: ZERO },
      { path: 'steering.autopilot.target.headingMagnetic', ours: 0, theirs: undefined, why: ZERO },
      { path: 'steering.rudderAngle', ours: 0, theirs: undefined, why: ZERO }
    ]
  },
  { hex: ['85 06 0C 93 41 02 07 00 F8'] },
  { hex: ['85 46 0C 9B 41 02 57 00 A8'] },
  { hex: ['85 06 0C 93 41 02 02 00 FD'] },
  { hex: ['85 06 0C 93 41 02 05 00 FA'] },
  { hex: ['99 00 FB'] },
  { hex: ['99 00 05'] },
  { hex: ['99 00 00'] },
  { hex: ['9C 01 26 FD'] },
  { hex: ['9C 41 26 05'] },
  { hex: ['9C 81 26 FD'] },
  // Ours: U = 5: 90 + 0x26 × 2 + one upper bit = 167°.
  { hex: ['9C 51 26 05'], otherwise: [{ path: 'navigation.headingMagnetic', ours: 167 * DEG, theirs: 168 * DEG, why: ODD_DEGREE }] },
  {
    hex: ['9C 01 00 00'],
    otherwise: [
      { path: 'navigation.headingMagnetic', ours: 0, theirs: undefined, why: ZERO },
      { path: 'steering.rudderAngle', ours: 0, theirs: undefined, why: ZERO }
    ]
  }
]

// Kinds the parser does not decode at all: it must stay silent on them.
const notDecodedBySignalK = ['30 00 08', '36 00 01', '58 05 38 30 39 03 30 39', '86 01 01 FE', '89 02 26 00 00']

function close(actual, expected, step) {
  if (typeof expected === 'number') return typeof actual === 'number' && Math.abs(actual - expected) <= step / 2
  if (expected !== null && typeof expected === 'object')
    return actual !== null && typeof actual === 'object' && Object.keys(expected).every((k) => close(actual[k], expected[k], step))
  return actual === expected
}

const show = (v) => (v === undefined ? 'nothing' : typeof v === 'number' ? String(Number(v.toFixed(6))) : JSON.stringify(v))

test('our decoding agrees with the Signal K parser', async (t) => {
  assert.ok(DECODE_LINES, 'DECODE_LINES must name the decode_lines program')
  const hexes = cases.flatMap((c) => c.hex)
  const decoded = ours(hexes)
  let next = 0
  for (const c of cases) {
    const os = decoded.slice(next, next + c.hex.length)
    next += c.hex.length
    const o = os[os.length - 1]
    const expected = o.error ? {} : c.pair ? pairMeaning[c.pair](os) : meaning[o.kind](o)
    const theirs = signalk(c.hex)
    const otherwise = new Map((c.otherwise || []).map((d) => [d.path, d]))

    await t.test(c.hex.join(' + '), () => {
      for (const [path, [value, step = 0]] of Object.entries(expected)) {
        if (otherwise.has(path)) continue
        assert.ok(theirs.has(path), `Signal K publishes nothing at ${path}; ours ${show(value)}`)
        assert.ok(close(theirs.get(path), value, step), `${path}: ours ${show(value)}, Signal K ${show(theirs.get(path))}`)
      }
      for (const path of theirs.keys())
        assert.ok(path in expected || otherwise.has(path), `Signal K publishes ${path} = ${show(theirs.get(path))}; ours nothing`)
    })

    for (const d of otherwise.values()) {
      const [value, step = d.step || 0] = expected[d.path] || []
      await t.test(`${c.hex.join(' + ')}: ${d.path}: ours ${show(d.ours)}, Signal K ${show(d.theirs)}: ${d.why}`, () => {
        assert.ok('ours' in d, 'the case states no value of ours')
        assert.ok(d.ours === undefined ? value === undefined : close(value, d.ours, step), `ours now ${show(value)}`)
        const actual = theirs.get(d.path)
        assert.ok(d.theirs === undefined ? actual === undefined : close(actual, d.theirs, step),
          `Signal K now publishes ${show(actual)}`)
        assert.ok(!(value === undefined ? actual === undefined : close(actual, value, step)), 'the two now agree')
      })
    }
  }
})

test('the parser stays silent on the kinds it does not decode', () => {
  for (const hex of notDecodedBySignalK) assert.deepEqual([...signalk([hex]).keys()], [], hex)
})

test('every kind of ours is compared, or is one the parser does not decode', () => {
  const known = execFileSync(DECODE_LINES, ['--kinds'], { encoding: 'utf8' }).trimEnd().split('\n').map((l) => l.slice(0, 2))
  const covered = new Set([...cases.flatMap((c) => c.hex), ...notDecodedBySignalK].map((h) => h.slice(0, 2)))
  assert.deepEqual(known.filter((k) => !covered.has(k)), [])
})
