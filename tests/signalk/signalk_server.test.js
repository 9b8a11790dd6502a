// The README's Signal K set-up against a real Signal K server (pinned in
// package-lock.json beside this file): the settings entries taken from the
// README itself, so that it cannot drift, quayscope found on the server's
// PATH, the values read back over the REST API, the connection's status
// free of errors, and the server's Ctrl-C typed into the terminal it runs
// in. Everything stays on the loopback interface; every wait is bounded.
// Run by CTest: QUAYSCOPE and MAKE_CAPTURE name the programs.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const net = require('node:net');
const dgram = require('node:dgram');
const { spawn, execFileSync } = require('node:child_process');
const WebSocket = require('ws');

const QUAYSCOPE = process.env.QUAYSCOPE;
const MAKE_CAPTURE = process.env.MAKE_CAPTURE;
const README = path.join(__dirname, '..', '..', 'README.md');
const SERVER = require.resolve('signalk-server/bin/signalk-server');
const README_DEVICE = '/dev/ttyUSB0';
const README_UDP_PORT = 10110;
const WAIT_MS = 30000;

const FT = 0.3048;
const KNOT = 1852 / 3600;
const word = (b, i) => b[i] + 256 * b[i + 1];

// The README's section: its two settings entries and the command that
// sends to the second.
function readmeSetup() {
  const text = fs.readFileSync(README, 'utf8');
  const begin = text.indexOf('## Feeding a Signal K server');
  const section = text.slice(begin, text.indexOf('### OpenCPN', begin));
  const entries = [...section.matchAll(/```json\n([\s\S]*?)```/g)].map((m) => JSON.parse(m[1]));
  const commands = [...section.matchAll(/^ {4}(quayscope .*)$/gm)].map((m) => m[1]);
  const execute = entries.find((e) => e.pipeElements[0].options.type === 'Execute');
  const udp = entries.find((e) => e.pipeElements[0].options.subOptions.type === 'udp');
  const udpCommand = commands.find((c) => c.includes('--udp'));
  assert.ok(execute && udp && udpCommand, 'the README shows both entries and the command for UDP');
  return { execute, udp, udpCommand };
}

function replaceOnce(text, what, by) {
  assert.strictEqual(text.split(what).length, 2, `"${what}" once in "${text}"`);
  return text.replace(what, by);
}

// The datagrams of a marked byte stream: FF 00 X is command byte X, FF FF
// a plain FF; each datagram as long as its attribute byte says.
function datagramsOf(capture) {
  const out = [];
  let current = null;
  for (let i = 0; i < capture.length; ++i) {
    let byte = capture[i];
    let command = false;
    if (byte === 0xff) {
      command = capture[++i] === 0x00;
      byte = command ? capture[++i] : 0xff;
    }
    if (command) current = [byte];
    else if (current) current.push(byte);
    if (current && current.length >= 2 && current.length === 3 + (current[1] & 0x0f)) {
      out.push(current);
      current = null;
    }
  }
  return out;
}

const lastOf = (datagrams, command) => datagrams.filter((d) => d[0] === command).pop();

// The values the server's parser takes from the last datagram of each kind
// that alone writes its path.
function expectedValues(datagrams) {
  const depth = lastOf(datagrams, 0x00);
  const wind = lastOf(datagrams, 0x11);
  const water = lastOf(datagrams, 0x27);
  assert.ok(depth && wind && water, 'the capture holds a depth, a wind speed and a water temperature');
  return {
    'environment/depth/belowTransducer': (word(depth, 3) / 10) * FT,
    'environment/wind/speedApparent': ((wind[2] & 0x7f) + (wind[3] & 0x0f) / 10) * KNOT,
    'environment/water/temperature': (word(water, 2) - 100) / 10 + 273.15,
  };
}

function freePort(kind) {
  return new Promise((resolve, reject) => {
    if (kind === 'udp') {
      const s = dgram.createSocket('udp4');
      s.on('error', reject);
      s.bind(0, '127.0.0.1', () => {
        const { port } = s.address();
        s.close(() => resolve(port));
      });
    } else {
      const s = net.createServer();
      s.on('error', reject);
      s.listen(0, '127.0.0.1', () => {
        const { port } = s.address();
        s.close(() => resolve(port));
      });
    }
  });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// What the promise gives, or null after ms.
function within(promise, ms) {
  let timer;
  const late = new Promise((resolve) => (timer = setTimeout(() => resolve(null), ms)));
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

async function until(what, check, ms = WAIT_MS) {
  const deadline = Date.now() + ms;
  for (;;) {
    const result = await check();
    if (result) return result;
    if (Date.now() > deadline) assert.fail(`${what}: not within ${ms} ms`);
    await sleep(200);
  }
}

async function getJson(port, apiPath) {
  try {
    const response = await fetch(`http://127.0.0.1:${port}/signalk/v1/api/vessels/self/${apiPath}`);
    return response.ok ? await response.json() : null;
  } catch {
    return null;
  }
}

// The processes running quayscope on that file, with their parents (from
// /proc, for the test to see them go); a zombie counts as gone.
function quayscopesOn(file) {
  const found = [];
  for (const pid of fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const argv = fs.readFileSync(`/proc/${pid}/cmdline`, 'latin1').split('\0');
      const [state, parent] = fs.readFileSync(`/proc/${pid}/stat`, 'latin1').replace(/^.*\) /, '').split(' ');
      if (path.basename(argv[0]) === 'quayscope' && argv.includes(file) && state !== 'Z')
        found.push({ pid: Number(pid), parent: Number(parent) });
    } catch {
      // gone while looked at
    }
  }
  return found;
}

function commandLineOf(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/cmdline`, 'latin1').split('\0');
  } catch {
    return [];
  }
}

const alive = (pid) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};

// The connections' statuses as the admin page's dashboard gets them: an
// entry per connection, type 'error' (shown in red) for the latest line on
// a command's standard error, lastError for an earlier one.
class ProviderStatus {
  constructor(port) {
    this.latest = null;
    this.socket = new WebSocket(`ws://127.0.0.1:${port}/signalk/v1/stream?subscribe=none&serverevents=all`);
    this.socket.on('message', (data) => {
      const message = JSON.parse(data.toString());
      if (message.type === 'PROVIDERSTATUS') this.latest = { at: Date.now(), entries: message.data };
    });
    this.socket.on('error', () => {});
  }

  // The first status sent after now: the server sends them every 5 s.
  async next() {
    const since = Date.now();
    const status = await until('a provider status', () => this.latest && this.latest.at > since && this.latest);
    return (id) => status.entries.find((e) => e.id === id);
  }

  close() {
    this.socket.terminate();
  }
}

// A scratch folder for one server: quayscope installed in bin/ (found on
// the server's PATH by name), the server's configuration folder, and a
// FIFO as the bus, held open by the test (read and write, so that opening
// it waits for no reader) so that it stays open, silent, after what the
// test writes.
function scratchServer(t) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'quayscope-signalk-'));
  const s = {
    folder,
    bin: path.join(folder, 'bin'),
    config: path.join(folder, 'config'),
    fifo: path.join(folder, 'bus.fifo'),
  };
  fs.mkdirSync(s.bin);
  fs.mkdirSync(s.config);
  fs.symlinkSync(QUAYSCOPE, path.join(s.bin, 'quayscope'));
  execFileSync('mkfifo', [s.fifo]);
  s.fifoWriter = fs.openSync(s.fifo, 'r+');
  t.after(() => {
    fs.closeSync(s.fifoWriter);
    fs.rmSync(folder, { recursive: true, force: true });
  });
  return s;
}

// The README's $STALK entry with the scratch FIFO as its device.
function entryOnFifo(setup, fifo) {
  const seatalk = JSON.parse(JSON.stringify(setup.execute));
  const sub = seatalk.pipeElements[0].options.subOptions;
  sub.command = replaceOnce(sub.command, README_DEVICE, fifo);
  return seatalk;
}

function writeSettings(config, pipedProviders) {
  fs.writeFileSync(
    path.join(config, 'settings.json'),
    JSON.stringify({
      // Nothing announced or fetched: no mDNS, no multicast to chart
      // plotters, no NMEA or Signal K TCP ports, no app store.
      mdns: false,
      interfaces: { mfd_webapp: false, 'nmea-tcp': false, tcp: false, appstore: false },
      pipedProviders,
    }),
  );
}

function serverEnvironment(bin, httpPort) {
  return {
    ...process.env,
    PATH: `${bin}:${process.env.PATH}`,
    PORT: String(httpPort),
    DISABLEPLUGINS: 'true',
    SIGNALK_DISABLE_SERVER_UPDATES: 'true',
  };
}

test('the README set-up, on a real Signal K server', { timeout: 120000 }, async (t) => {
  const setup = readmeSetup();
  const scratch = scratchServer(t);
  const { folder, bin, config, fifo, fifoWriter } = scratch;
  const busCapture = path.join(folder, 'bus.cap');
  execFileSync(MAKE_CAPTURE, ['--seed', '17', '--datagrams', '300', '--every-kind', '--output', busCapture]);
  const busBytes = fs.readFileSync(busCapture);

  const udpPort = await freePort('udp');
  const httpPort = await freePort('tcp');

  const seatalk = entryOnFifo(setup, fifo);
  // The same command without --quiet, on a capture that ends: what the
  // dashboard showed before, and proof that the check below sees errors.
  const noisyCapture = path.join(folder, 'noisy.cap');
  fs.writeFileSync(noisyCapture, Buffer.from([0xff, 0x00, 0x00, 0x02, 0x00, 0x2c, 0x01]));
  const noisy = JSON.parse(JSON.stringify(setup.execute));
  noisy.id = 'noisy';
  noisy.pipeElements[0].options.subOptions.command = replaceOnce(
    replaceOnce(setup.execute.pipeElements[0].options.subOptions.command, ' --quiet', ''),
    README_DEVICE,
    noisyCapture,
  );
  const udp = JSON.parse(JSON.stringify(setup.udp));
  assert.strictEqual(udp.pipeElements[0].options.subOptions.port, README_UDP_PORT);
  udp.pipeElements[0].options.subOptions.port = udpPort;

  writeSettings(config, [seatalk, noisy, udp]);
  const environment = serverEnvironment(bin, httpPort);
  // The server in a pseudo-terminal of its own, in its foreground, as when
  // started by hand: script(1) passes on what the test types.
  const quote = (s) => `'${s.replace(/'/g, "'\\''")}'`;
  const terminal = spawn(
    'script',
    ['-q', '-e', '-c', `exec ${quote(process.execPath)} ${quote(SERVER)} -c ${quote(config)}`, '/dev/null'],
    { env: environment, stdio: ['pipe', 'pipe', 'pipe'] },
  );
  let serverOutput = '';
  terminal.stdout.on('data', (d) => (serverOutput += d));
  terminal.stderr.on('data', (d) => (serverOutput += d));
  const ended = new Promise((resolve) => terminal.on('exit', (code, signal) => resolve({ code, signal })));
  let quayscopes = [];
  t.after(() => {
    if (terminal.exitCode === null && terminal.signalCode === null) terminal.kill('SIGKILL');
    for (const { pid } of quayscopes) if (alive(pid)) process.kill(pid, 'SIGKILL');
  });
  const context = () => `\n--- the server said:\n${serverOutput.slice(-3000)}`;

  await until('the server answering', () => getJson(httpPort, '')).catch((e) => assert.fail(e.message + context()));
  const status = new ProviderStatus(httpPort);
  t.after(() => status.close());

  await t.test('the $STALK entry: the values over the REST API', async () => {
    fs.writeSync(fifoWriter, busBytes);
    const expected = expectedValues(datagramsOf(busBytes));
    for (const [apiPath, value] of Object.entries(expected)) {
      let last;
      const got = await until(`${apiPath}: ${value} from the capture`, async () => {
        last = await getJson(httpPort, apiPath);
        // The parser's own unit factors differ from the exact ones in the
        // seventh digit.
        return last && Math.abs(last.value - value) <= 1e-6 * Math.max(1, Math.abs(value)) ? last : null;
      }).catch((e) => assert.fail(`${e.message}; the server has ${JSON.stringify(last)}${context()}`));
      assert.strictEqual(got.$source, 'seatalk.ST', apiPath);
      // --timestamps: the time quayscope read the datagram, this run's.
      const stamped = Date.parse(got.timestamp);
      assert.ok(stamped > Date.now() - 120000 && stamped <= Date.now(), got.timestamp);
    }
  });

  await t.test('no error on the dashboard for a clean run', async () => {
    const entry = await status.next();
    const clean = entry('seatalk');
    assert.ok(clean, 'the connection has a status');
    assert.strictEqual(clean.type, 'status', JSON.stringify(clean));
    assert.strictEqual(clean.message, 'Started');
    assert.strictEqual(clean.lastError, undefined, JSON.stringify(clean));
    const said = JSON.stringify(entry('noisy'));
    assert.match(said, /Quayscope Rev\. 1\.01|Seatalk Collisions/, 'without --quiet the banner shows as an error');
  });

  await t.test('the NMEA 0183 entry over UDP: the values over the REST API', async () => {
    const capture = path.join(folder, 'udp.cap');
    // Few enough sentences for a socket's receive buffer: a burst of
    // hundreds can lose some, and the last depth must arrive.
    execFileSync(MAKE_CAPTURE, ['--seed', '5', '--datagrams', '40', '--every-kind', '--output', capture]);
    const depth = lastOf(datagramsOf(fs.readFileSync(capture)), 0x00);
    assert.ok(depth, 'the capture holds a depth');
    const command = replaceOnce(
      replaceOnce(setup.udpCommand, README_DEVICE, capture),
      `127.0.0.1:${README_UDP_PORT}`,
      `127.0.0.1:${udpPort}`,
    );
    const sent = spawn('sh', ['-c', command], { env: environment, stdio: ['ignore', 'ignore', 'pipe'] });
    let said = '';
    sent.stderr.on('data', (d) => (said += d));
    const code = await new Promise((resolve) => sent.on('exit', resolve));
    assert.strictEqual(code, 0, said);
    assert.strictEqual(said, '');
    // DPT gives the depth in metres to the centimetre.
    const metres = Math.round((word(depth, 3) / 10) * FT * 100) / 100;
    await until(`the depth over UDP${context()}`, async () => {
      const v = await getJson(httpPort, 'environment/depth/belowTransducer');
      const fromUdp = v && v.values && v.values['seatalk-nmea.II'];
      return fromUdp && Math.abs(fromUdp.value - metres) < 1e-9 ? fromUdp : null;
    });
  });

  await t.test("Ctrl-C in the server's terminal ends the server, and quayscope with it", async () => {
    quayscopes = quayscopesOn(fifo);
    assert.strictEqual(quayscopes.length, 1, 'quayscope runs as the connection');
    // exec: quayscope is the server's own child, not a shell's, and gets
    // the server's signals itself.
    assert.ok(commandLineOf(quayscopes[0].parent).includes(SERVER), 'the server started quayscope without a shell between');
    terminal.stdin.write('\x03');
    const end = await within(ended, WAIT_MS);
    assert.ok(end, `the server did not end on Ctrl-C (quayscope took the key?)${context()}`);
    // script(1) gives 128 + the signal that ended the server.
    assert.strictEqual(end.code, 128 + os.constants.signals.SIGINT, `the server ended otherwise${context()}`);
    await until('quayscope gone with the server', () => quayscopesOn(fifo).length === 0);
  });
});

// A server that dies without a word (killed, crashed) signals nothing to
// its children. quayscope, its reader gone, ends at once although the bus
// is silent, instead of holding the port until its next line.
test('the server killed: quayscope ends on a silent bus', { timeout: 60000 }, async (t) => {
  const setup = readmeSetup();
  const { bin, config, fifo, fifoWriter } = scratchServer(t);
  const httpPort = await freePort('tcp');
  writeSettings(config, [entryOnFifo(setup, fifo)]);
  const server = spawn(process.execPath, [SERVER, '-c', config], {
    env: serverEnvironment(bin, httpPort),
    stdio: ['ignore', 'ignore', 'ignore'],
  });
  let quayscopes = [];
  t.after(() => {
    if (server.exitCode === null && server.signalCode === null) server.kill('SIGKILL');
    for (const { pid } of quayscopes) if (alive(pid)) process.kill(pid, 'SIGKILL');
  });
  await until('the server answering', () => getJson(httpPort, ''));
  fs.writeSync(fifoWriter, Buffer.from([0xff, 0x00, 0x00, 0x02, 0x00, 0x2c, 0x01]));
  // 300 tenths of a foot.
  await until('the depth', async () => {
    const v = await getJson(httpPort, 'environment/depth/belowTransducer');
    return v && Math.abs(v.value - 30 * FT) < 1e-6;
  });
  quayscopes = quayscopesOn(fifo);
  assert.strictEqual(quayscopes.length, 1, 'quayscope runs as the connection');
  server.kill('SIGKILL');
  await until('quayscope gone with its reader', () => quayscopesOn(fifo).length === 0, 10000);
});
