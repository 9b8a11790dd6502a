/*
 * Runs a .COM image on a unicorn CPU in 16-bit mode and plays the DOS, BIOS, serial controller and
 * keyboard around it. run() loads memory, sets the entry registers and adds the hooks, in that
 * order, then starts the CPU; from there control comes back through the hooks. A read of LSR
 * closes one pass and opens the next, which is when scripted events happen, while paced arrivals
 * wait for keyboard tests. The outcome gathers in result_, and ended_ makes the first exit or
 * failure final for the callbacks that may still follow.
 */
#include "emulated_pc.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <memory>

namespace {

// Real mode sees the first MiB. The program is loaded where DOS might put
// it: a segment that is neither 0 nor a round number.
constexpr uint32_t MEMORY_SIZE = 0x100000;
constexpr uint16_t PROGRAM_SEGMENT = 0x0C41;
// Linear C410h, so the image starts at C510h and the 64 KiB segment ends just below 1C410h, well
// inside the mapped MiB.
constexpr uint32_t SEGMENT_BASE = uint32_t{PROGRAM_SEGMENT} << 4;
constexpr uint32_t SEGMENT_SIZE = 0x10000;
constexpr uint16_t COM_ORIGIN = 0x100;
constexpr uint16_t ENTRY_SP = 0xFFFE;  // on the zero word DOS pushes
// FEFEh, or 65278 bytes: the image may fill the segment up to the stack word but not cover it.
constexpr size_t MAX_COM_SIZE = ENTRY_SP - COM_ORIGIN;
constexpr uint32_t IVT_SIZE = 0x400;

// PSP fields a .COM may rely on.
constexpr uint16_t PSP_MEMORY_TOP = 0x02;  // segment just past the program's memory
constexpr uint16_t PSP_COMMAND_TAIL = 0x80;
// The tail starts at offset 81h, after its count byte, and a carriage return follows it. With 126
// characters the return lands at FFh, the last byte of the PSP; one more would spill into the
// image.
constexpr size_t MAX_COMMAND_TAIL = 126;

constexpr uint16_t LSR_PORT = SerialControllerModel::BASE + 5;

constexpr uint32_t FLAG_CARRY = 0x0001;
constexpr uint32_t FLAG_ZERO = 0x0040;
constexpr uint32_t FLAG_INTERRUPT = 0x0200;
// FLAGS bits 12-15: IOPL and NT from the 286 on; an 8086 stores them as
// ones and an 80286 in real mode as zeros, whatever was loaded.
constexpr uint16_t FLAGS_386_BITS = 0xF000;

// Room for the fixed part of every run (banner, set-up, report) and for
// each arrival and each scripted pass on top of it.
constexpr uint64_t BASE_INSTRUCTIONS = 2'000'000;
constexpr uint64_t INSTRUCTIONS_PER_ARRIVAL = 2'000;
constexpr uint64_t INSTRUCTIONS_PER_PASS = 500;

// unique_ptr does not call its deleter on a null pointer, so an engine that never opened is not
// closed.
struct EngineClose {
    void operator()(uc_engine* uc) const { uc_close(uc); }
};
using Engine = std::unique_ptr<uc_engine, EngineClose>;

// Deterministic garbage, so that a failing run can be repeated.
class Garbage {
public:
    // A xorshift state of zero would stay zero for ever, so seed 0 is replaced by 1.
    explicit Garbage(uint32_t seed) : state_(seed ? seed : 1) {}
    uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    // Never zero, and with bit 31 set, so that an address built from it is
    // far outside any segment.
    uint32_t high_half() { return (next() & 0x7FFF0000) | 0x80000000; }

private:
    uint32_t state_;
};

// digits is a minimum, padded with zeros: hex(0x3F8, 4) gives 03F8h. The buffer holds the widest
// 32-bit value, eight digits with the h and the terminator.
std::string hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*Xh", digits, value);
    return text;
}

// Segment overrides for ES, CS, SS and DS, then LOCK and the two repeat prefixes, all of which an
// 8086 has. The 386 prefixes 64h to 67h are left out on purpose: the scan in check_processor()
// must stop on them so that processor_lacks() sees them.
bool is_prefix(uint8_t b) {
    return b == 0x26 || b == 0x2E || b == 0x36 || b == 0x3E || b == 0xF0 || b == 0xF2 || b == 0xF3;
}

// Operand and address size prefixes, FS and GS, and the two-byte opcodes
// came with the 386 (the 286's 0Fh system instructions have no use in real
// mode). PUSH immediate, PUSHA, IMUL immediate, INS/OUTS, shifts by an
// immediate count, ENTER and LEAVE came with the 186.
bool processor_lacks(Processor processor, uint8_t opcode) {
    if (processor == Processor::i386_or_later) return false;
    if (opcode == 0x66 || opcode == 0x67 || opcode == 0x64 || opcode == 0x65 || opcode == 0x0F) return true;
    // The 80286 already has the 186 additions tested below, so only the 8086 can still lack
    // something.
    if (processor != Processor::i8086) return false;
    return (opcode >= 0x60 && opcode <= 0x62) || (opcode >= 0x68 && opcode <= 0x6F) || opcode == 0xC0 ||
           opcode == 0xC1 || opcode == 0xC8 || opcode == 0xC9;
}

const char* processor_name(Processor processor) {
    switch (processor) {
        case Processor::i8086:
            return "8086";
        case Processor::i80286:
            return "80286";
        case Processor::i386_or_later:
            break;
    }
    return "386";
}

// The map is walked in ascending order of pass, so last_pass ends as the highest one scripted.
// Three arrivals and a last event at pass 30 give 2,000,000 + 6,000 + 15,000 = 2,021,000
// instructions.
uint64_t instruction_bound(const Scenario& s) {
    uint64_t arrivals = s.paced.size();
    unsigned last_pass = 0;
    for (const auto& [pass, event] : s.at_pass) {
        arrivals += event.arrivals.size();
        last_pass = pass;
    }
    return BASE_INSTRUCTIONS + INSTRUCTIONS_PER_ARRIVAL * arrivals + INSTRUCTIONS_PER_PASS * last_pass;
}

// One object serves one run: nothing resets the counters, the result or ended_. The hooks keep a
// pointer to the object, so it must stay at the same address while the engine runs.
class EmulatedPc {
public:
    EmulatedPc(const Scenario& scenario, const RunOptions& options);
    RunResult run(const std::vector<uint8_t>& image);

private:
    bool load(const std::vector<uint8_t>& image);
    void set_entry_registers();
    bool add_hooks(uint32_t image_end);
    void check_interrupt_vectors();

    // The hooks are static because unicorn calls plain function pointers; the last argument brings
    // back the object given to uc_hook_add.
    static uint32_t on_in(uc_engine*, uint32_t port, int size, void* pc);
    static void on_out(uc_engine*, uint32_t port, int size, uint32_t value, void* pc);
    static void on_interrupt(uc_engine*, uint32_t vector, void* pc);
    static void on_code(uc_engine*, uint64_t address, uint32_t size, void* pc);
    static void on_stray_write(uc_engine*, uc_mem_type, uint64_t address, int size, int64_t value, void* pc);

    bool check_port_access(const char* what, uint32_t port, int size);
    void begin_pass();
    void close_pass();
    void dos_call();
    void keyboard_call();
    void keyboard_test();
    void terminate_through_psp();
    void check_processor(uint64_t address, uint32_t size);
    void fix_pushed_flags();
    void put_stdout(uint8_t byte) { result_.stdout_bytes += static_cast<char>(byte); }
    void end(ExitCall call, int status);
    void fail(const std::string& what);

    uint32_t reg(int id);
    void set_reg(int id, uint32_t value);
    void set_flag(uint32_t flag, bool on);
    uint8_t byte_at(uint32_t linear);
    std::string where(uint16_t back = 0);

    // A reference, not a copy: the caller's scenario must outlive the run. The options are copied
    // because the constructor may fill in the instruction limit.
    const Scenario& scenario_;
    RunOptions options_;
    Engine uc_;
    Garbage garbage_;
    SerialControllerModel uart_;
    std::deque<uint16_t> keyboard_;
    size_t paced_next_ = 0;
    bool key_once_shown_given_ = false;
    unsigned last_arrival_pass_ = 0;
    std::vector<uint8_t> ivt_at_start_;
    RunResult result_;
    bool ended_ = false;

    // Half-open range of the loaded image. It is empty until add_hooks() sets the end, and
    // instructions outside it are not counted in a pass.
    uint32_t image_begin_ = SEGMENT_BASE + COM_ORIGIN;
    uint32_t image_end_ = image_begin_;
    bool pass_open_ = false;
    uint64_t pass_instructions_ = 0;
    unsigned long bytes_read_before_pass_ = 0;
    // Set by INT 21h AH=40h alone; text written through AH=02h or AH=09h does not make a pass a
    // showing one.
    bool pass_showed_ = false;
    bool pass_tested_keyboard_ = false;
    // Carries a PUSHF from the callback before it executes to the callback of the next
    // instruction, when its word is on the stack.
    bool pushed_flags_pending_ = false;
};

EmulatedPc::EmulatedPc(const Scenario& scenario, const RunOptions& options)
    : scenario_(scenario), options_(options), garbage_(options.garbage_seed) {
    if (options_.instruction_limit == 0) options_.instruction_limit = instruction_bound(scenario);
    // Passes come in ascending order, so the last assignment is the highest pass with arrivals. A
    // pass that only brings keys does not count, and with no arrivals at all the value stays 0.
    for (const auto& [pass, event] : scenario.at_pass)
        if (!event.arrivals.empty()) last_arrival_pass_ = pass;
}

RunResult EmulatedPc::run(const std::vector<uint8_t>& image) {
    uc_engine* uc = nullptr;
    uc_err err = uc_open(UC_ARCH_X86, UC_MODE_16, &uc);
    if (err != UC_ERR_OK) {
        result_.failure = std::string("unicorn cannot open an x86 engine: ") + uc_strerror(err);
        return result_;
    }
    // Ownership moves here before any further step can fail, so the early returns below still
    // close the engine.
    uc_.reset(uc);
    if (!load(image)) return result_;
    set_entry_registers();
    if (!add_hooks(image_begin_ + static_cast<uint32_t>(image.size()))) return result_;

    // The last pass is not counted: no LSR read ends it.
    err = uc_emu_start(uc, image_begin_, 0, 0, options_.instruction_limit);
    // A failure already recorded by a hook is kept, as it says more than the engine's own error
    // code.
    if (err != UC_ERR_OK && result_.failure.empty())
        result_.failure = "the CPU stopped " + where() + ": " + uc_strerror(err);
    // Unicorn returns UC_ERR_OK when the instruction count runs out, so no exit and no failure
    // together mean that the limit was reached.
    if (result_.exit_call == ExitCall::none && result_.failure.empty())
        result_.failure = "the program did not exit within " + std::to_string(options_.instruction_limit) +
                          " instructions (stopped " + where() + ")";
    // Runs after the checks above because it only fills an empty failure. A program that exited
    // normally can still fail here, with its exit call left in the result.
    check_interrupt_vectors();
    result_.port_writes = uart_.writes();
    result_.keys_left = keyboard_.size();
    return result_;
}

bool EmulatedPc::load(const std::vector<uint8_t>& image) {
    if (image.empty() || image.size() > MAX_COM_SIZE) {
        result_.failure = "a .COM image of " + std::to_string(image.size()) + " bytes cannot be loaded";
        return false;
    }
    if (scenario_.command_tail.size() > MAX_COMMAND_TAIL) {
        result_.failure =
            "the command tail is longer than " + std::to_string(MAX_COMMAND_TAIL) + " characters";
        return false;
    }
    std::vector<uint8_t> memory(MEMORY_SIZE);
    // The whole MiB starts as garbage, so a program that relies on memory it never wrote does not
    // find convenient zeros. The PSP, the image and the stack word are laid over it afterwards.
    for (auto& b : memory) b = static_cast<uint8_t>(garbage_.next() >> 24);

    uint8_t* psp = &memory[SEGMENT_BASE];
    std::memset(psp, 0, COM_ORIGIN);
    psp[0] = 0xCD;  // INT 20h: a near RET to offset 0 ends the program
    psp[1] = 0x20;
    psp[PSP_MEMORY_TOP] = 0x00;
    // Stored low byte first, this is segment A000h, the 640 KiB mark.
    psp[PSP_MEMORY_TOP + 1] = 0xA0;
    const std::string& tail = scenario_.command_tail;
    // The count leaves out the carriage return written after the tail.
    psp[PSP_COMMAND_TAIL] = static_cast<uint8_t>(tail.size());
    std::memcpy(psp + PSP_COMMAND_TAIL + 1, tail.data(), tail.size());
    psp[PSP_COMMAND_TAIL + 1 + tail.size()] = '\r';

    std::copy(image.begin(), image.end(), memory.begin() + image_begin_);
    memory[SEGMENT_BASE + ENTRY_SP] = 0;  // the zero word DOS pushes: RET lands on the INT 20h
    memory[SEGMENT_BASE + ENTRY_SP + 1] = 0;
    // The vectors are garbage too and serve only for comparison at the end. Nothing above writes
    // below 400h, because the PSP starts at C410h.
    ivt_at_start_.assign(memory.begin(), memory.begin() + IVT_SIZE);

    // Memory is mapped with full access, so a write outside the program's segment is caught by the
    // write hooks and not by page protection.
    uc_err err = uc_mem_map(uc_.get(), 0, MEMORY_SIZE, UC_PROT_ALL);
    if (err == UC_ERR_OK) err = uc_mem_write(uc_.get(), 0, memory.data(), memory.size());
    if (err != UC_ERR_OK) {
        result_.failure = std::string("unicorn cannot set up the PC's memory: ") + uc_strerror(err);
        return false;
    }
    return true;
}

// As DOS starts a .COM: every segment register on the PSP, the stack at
// the top of the segment. DOS promises nothing about the high halves of
// the 32-bit registers, so they hold garbage here.
void EmulatedPc::set_entry_registers() {
    struct Entry {
        int id;
        uint16_t low;
    };
    const Entry entry[] = {
        {UC_X86_REG_EAX, 0x0000},          {UC_X86_REG_EBX, 0x0000},     {UC_X86_REG_ECX, 0x00FF},
        {UC_X86_REG_EDX, PROGRAM_SEGMENT}, {UC_X86_REG_ESI, COM_ORIGIN}, {UC_X86_REG_EDI, ENTRY_SP},
        {UC_X86_REG_EBP, 0x091C},          {UC_X86_REG_ESP, ENTRY_SP},
    };
    // The low half is what a 16-bit program sees and the high half is never zero. DX reads 0C41h
    // while EDX is at least 80000C41h, so code that uses a 32-bit register without clearing it
    // goes visibly wrong.
    for (const Entry& e : entry) set_reg(e.id, garbage_.high_half() | e.low);
    for (int segment : {UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS})
        set_reg(segment, PROGRAM_SEGMENT);
    // A program that uses FS or GS without loading it first reaches an arbitrary segment.
    for (int segment : {UC_X86_REG_FS, UC_X86_REG_GS}) set_reg(segment, garbage_.next() & 0xFFFF);
    // Bit 1 of FLAGS always reads as one on x86. The direction flag starts clear, so string
    // instructions count upwards.
    set_reg(UC_X86_REG_EFLAGS, FLAG_INTERRUPT | 0x0002);
}

// Each hook is added only if the one before succeeded, so the error reported is the first. A begin
// address of 1 with an end of 0 tells unicorn to cover all addresses, and the handle is reused
// because no hook is removed before the engine closes.
bool EmulatedPc::add_hooks(uint32_t image_end) {
    image_end_ = image_end;
    uc_engine* uc = uc_.get();
    uc_hook h;
    uc_err err = uc_hook_add(uc, &h, UC_HOOK_INTR, reinterpret_cast<void*>(on_interrupt), this, 1, 0);
    if (err == UC_ERR_OK)
        err = uc_hook_add(uc, &h, UC_HOOK_INSN, reinterpret_cast<void*>(on_in), this, 1, 0, UC_X86_INS_IN);
    if (err == UC_ERR_OK)
        err = uc_hook_add(uc, &h, UC_HOOK_INSN, reinterpret_cast<void*>(on_out), this, 1, 0, UC_X86_INS_OUT);
    // Everything outside the program's own segment is DOS's and the BIOS's.
    // The vectors are compared at the end instead: a program may change one
    // if it puts it back.
    if (err == UC_ERR_OK)
        err = uc_hook_add(uc, &h, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(on_stray_write), this, IVT_SIZE,
                          SEGMENT_BASE - 1);
    // With the segment at C410h the guarded ranges are 400h to C40Fh and 1C410h to FFFFFh. The
    // vectors and the program's own 64 KiB stay open to writes.
    if (err == UC_ERR_OK)
        err = uc_hook_add(uc, &h, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(on_stray_write), this,
                          SEGMENT_BASE + SEGMENT_SIZE, MEMORY_SIZE - 1);
    // A callback per instruction is slow: only when instructions are
    // counted or an older processor is modelled.
    if (err == UC_ERR_OK && (options_.pass_stats || scenario_.processor != Processor::i386_or_later))
        err = uc_hook_add(uc, &h, UC_HOOK_CODE, reinterpret_cast<void*>(on_code), this, 0, MEMORY_SIZE - 1);
    if (err != UC_ERR_OK) result_.failure = std::string("unicorn cannot add a hook: ") + uc_strerror(err);
    return err == UC_ERR_OK;
}

void EmulatedPc::check_interrupt_vectors() {
    uint8_t ivt[IVT_SIZE];
    if (uc_mem_read(uc_.get(), 0, ivt, IVT_SIZE) != UC_ERR_OK) return;
    // Each vector takes four bytes, so a difference at byte 86h is reported as vector 21h. The
    // first difference ends the search.
    for (uint32_t i = 0; i < IVT_SIZE; ++i) {
        if (ivt[i] == ivt_at_start_[i]) continue;
        if (result_.failure.empty())
            result_.failure = "the program changed interrupt vector " + hex(i / 4, 2);
        return;
    }
}

uint32_t EmulatedPc::on_in(uc_engine*, uint32_t port, int size, void* p) {
    auto& pc = *static_cast<EmulatedPc*>(p);
    if (!pc.check_port_access("IN from", port, size)) return 0xFF;
    // Must come before the read: arrivals scripted for this pass have to be in the FIFO when this
    // very LSR value is formed.
    if (port == LSR_PORT) pc.begin_pass();
    uint8_t value = pc.uart_.read(static_cast<uint16_t>(port));
    if (!pc.uart_.fault().empty()) pc.fail(pc.uart_.fault());
    return value;
}

void EmulatedPc::on_out(uc_engine*, uint32_t port, int size, uint32_t value, void* p) {
    auto& pc = *static_cast<EmulatedPc*>(p);
    if (!pc.check_port_access("OUT to", port, size)) return;
    pc.uart_.write(static_cast<uint16_t>(port), static_cast<uint8_t>(value));
    if (!pc.uart_.fault().empty()) pc.fail(pc.uart_.fault());
}

// Refuses quietly once the run has ended, otherwise with a failure. Wider accesses are refused
// even at a valid port, since a 16-bit OUT to 3F8h would also reach 3F9h; callers may therefore
// cut the value to a byte.
bool EmulatedPc::check_port_access(const char* what, uint32_t port, int size) {
    if (ended_) return false;
    if (!SerialControllerModel::decodes(port)) {
        fail(std::string(what) + " port " + hex(port, 4) + ", outside the serial controller at 3F8h-3FFh");
        return false;
    }
    if (size != 1) {
        fail(std::to_string(size * 8) + "-bit " + what + " port " + hex(port, 4));
        return false;
    }
    return true;
}

void EmulatedPc::begin_pass() {
    // The finished pass has to be filed before its counters are reset below.
    close_pass();
    unsigned pass = ++result_.passes;
    // The comparison covers every pass from the scripted one on, so remove() is called again at
    // each later LSR read.
    if (scenario_.controller_gone_at_pass != 0 && pass >= scenario_.controller_gone_at_pass) uart_.remove();
    auto it = scenario_.at_pass.find(pass);
    if (it != scenario_.at_pass.end()) {
        for (const Arrival& a : it->second.arrivals) uart_.receive(a);
        keyboard_.insert(keyboard_.end(), it->second.keys.begin(), it->second.keys.end());
    }
    pass_open_ = true;
    // The instruction callback runs before the instruction does, so the IN that reads LSR was
    // counted in the pass it ends. A pass thus runs from just after one such IN up to and
    // including the next.
    pass_instructions_ = 0;
    bytes_read_before_pass_ = uart_.bytes_read();
    pass_showed_ = false;
    pass_tested_keyboard_ = false;
}

void EmulatedPc::close_pass() {
    // No pass is open at the first LSR read, so the set-up code before it is not filed as one.
    if (!pass_open_ || !options_.pass_stats) return;
    pass_open_ = false;
    // The kinds are tested in order of priority: a pass that read a byte counts as receiving even
    // if it also showed text or tested the keyboard. A pass that did none of these is left out of
    // the statistics.
    if (uart_.bytes_read() != bytes_read_before_pass_) {
        result_.pass_stats.add(PassKind::receive, pass_instructions_);
    } else if (pass_showed_) {
        result_.pass_stats.add(PassKind::show, pass_instructions_);
    } else if (pass_tested_keyboard_) {
        result_.pass_stats.add(PassKind::idle, pass_instructions_);
    }
}

void EmulatedPc::on_interrupt(uc_engine*, uint32_t vector, void* p) {
    auto& pc = *static_cast<EmulatedPc*>(p);
    if (pc.ended_) return;
    switch (vector) {
        case 0x21:
            pc.dos_call();
            break;
        case 0x16:
            pc.keyboard_call();
            break;
        // Reached by an INT 20h in the program and also by a near RET to offset 0, where the PSP
        // holds the same instruction.
        case 0x20:
            pc.terminate_through_psp();
            break;
        default:
            pc.fail("unexpected INT " + hex(vector, 2) + " with AH=" + hex(pc.reg(UC_X86_REG_AH), 2) + ", " +
                    pc.where(2));
    }
}

void EmulatedPc::dos_call() {
    uint8_t function = static_cast<uint8_t>(reg(UC_X86_REG_AH));
    bool dos_1 = scenario_.dos == DosVersion::dos_1;
    // Tested ahead of the switch, so that these two calls fail the run on DOS 1.x instead of being
    // answered.
    if (dos_1 && (function == 0x40 || function == 0x4C)) {
        fail("INT 21h AH=" + hex(function, 2) + " on DOS 1.x, which has no such function, " + where(2));
        return;
    }
    uint32_t ds_base = reg(UC_X86_REG_DS) << 4;
    switch (function) {
        case 0x02:  // character output: DL; AL returns it
            put_stdout(static_cast<uint8_t>(reg(UC_X86_REG_DL)));
            set_reg(UC_X86_REG_AL, reg(UC_X86_REG_DL));
            break;
        case 0x09: {  // text up to '$' at DS:DX
            uint16_t offset = static_cast<uint16_t>(reg(UC_X86_REG_DX));
            // The 16-bit offset wraps from FFFFh to 0 as DX would, and n ends the search after one
            // full segment.
            for (uint32_t n = 0; n < SEGMENT_SIZE; ++n, ++offset) {
                uint8_t c = byte_at(ds_base + offset);
                if (c == '$') return;
                put_stdout(c);
            }
            fail("INT 21h AH=09h text without a '$' in its segment");
            break;
        }
        case 0x30:  // version: AL major, AH minor; DOS 1.x answers AL 0 to any unknown call
            if (dos_1) {
                set_reg(UC_X86_REG_AL, 0);
            } else {
                // Version 5.0. BX and CX are overwritten as well, so a program that keeps values
                // in them across this call loses them here.
                set_reg(UC_X86_REG_AX, 0x0005);
                set_reg(UC_X86_REG_BX, 0xFF00);
                set_reg(UC_X86_REG_CX, 0x0000);
            }
            break;
        case 0x40:  // write CX bytes from DS:DX to handle BX
            if (reg(UC_X86_REG_BX) != 1 || reg(UC_X86_REG_CX) != 1) {
                fail("INT 21h AH=40h with BX=" + hex(reg(UC_X86_REG_BX), 4) +
                     " CX=" + hex(reg(UC_X86_REG_CX), 4) + ", not one byte to standard output, " + where(2));
                return;
            }
            put_stdout(byte_at(ds_base + reg(UC_X86_REG_DX)));
            pass_showed_ = true;
            // AX holds the number of bytes written, and a clear carry flag means success.
            set_reg(UC_X86_REG_AX, 1);
            set_flag(FLAG_CARRY, false);
            break;
        case 0x4C:
            end(ExitCall::int21_4c, static_cast<int>(reg(UC_X86_REG_AL)));
            break;
        default:
            fail("unexpected INT 21h AH=" + hex(function, 2) + ", " + where(2));
    }
}

void EmulatedPc::keyboard_call() {
    uint8_t function = static_cast<uint8_t>(reg(UC_X86_REG_AH));
    if (function == 0x01) {
        keyboard_test();
    } else if (function == 0x00) {
        if (keyboard_.empty()) {
            fail("INT 16h AH=00h with no keystroke waiting, on which a BIOS waits for ever, " + where(2));
            return;
        }
        // Taking a key removes it from the buffer, whereas keyboard_test() only looks at it.
        set_reg(UC_X86_REG_AX, keyboard_.front());
        keyboard_.pop_front();
        ++result_.keys_taken;
    } else {
        fail("unexpected INT 16h AH=" + hex(function, 2) + ", " + where(2));
    }
}

// A keyboard test is the moment the world may move on: a paced arrival is
// delivered, or the final key pressed once nothing more will arrive.
void EmulatedPc::keyboard_test() {
    pass_tested_keyboard_ = true;
    // Nothing moves while a key waits or a received byte is unread. With three paced arrivals,
    // three such tests deliver one each, and the fourth presses the final key.
    if (keyboard_.empty() && uart_.fifo_empty()) {
        if (paced_next_ < scenario_.paced.size()) {
            uart_.receive(scenario_.paced[paced_next_++]);
        } else if (scenario_.key_once_shown && !key_once_shown_given_ &&
                   result_.passes >= last_arrival_pass_) {
            // Remembered so that the key is pressed once only: a test made after the program has
            // taken it finds an empty buffer.
            key_once_shown_given_ = true;
            keyboard_.push_back(scenario_.key_once_shown_code);
        }
    }
    // A set zero flag means no key. It is worked out after the step above, so a key pressed by
    // this test is already seen by it, while a paced arrival alone still reads as no key.
    set_flag(FLAG_ZERO, keyboard_.empty());
    if (!keyboard_.empty()) set_reg(UC_X86_REG_AX, keyboard_.front());
}

void EmulatedPc::terminate_through_psp() {
    // INT 20h finds the PSP through CS.
    if (reg(UC_X86_REG_CS) != PROGRAM_SEGMENT) {
        fail("INT 20h with CS=" + hex(reg(UC_X86_REG_CS), 4) + ", not the PSP's segment");
        return;
    }
    end(ExitCall::int20, 0);
}

void EmulatedPc::on_code(uc_engine*, uint64_t address, uint32_t size, void* p) {
    auto& pc = *static_cast<EmulatedPc*>(p);
    // Must come first: this instruction may pop the pushed word, and check_processor() may mark a
    // new PUSHF when two follow each other.
    if (pc.pushed_flags_pending_) pc.fix_pushed_flags();
    if (pc.scenario_.processor != Processor::i386_or_later) pc.check_processor(address, size);
    if (address >= pc.image_begin_ && address < pc.image_end_) ++pc.pass_instructions_;
}

void EmulatedPc::check_processor(uint64_t address, uint32_t size) {
    uint8_t code[16];
    size = std::min<uint32_t>(size, sizeof code);
    if (uc_mem_read(uc_.get(), address, code, size) != UC_ERR_OK) return;
    // Skips prefixes to find the opcode but stops at the last byte read. For 2Eh 66h A1h it passes
    // 2Eh and stops on 66h, which the 8086 and the 80286 lack.
    uint32_t i = 0;
    while (i + 1 < size && is_prefix(code[i])) ++i;
    if (processor_lacks(scenario_.processor, code[i])) {
        fail(std::string("an instruction the ") + processor_name(scenario_.processor) + " lacks (opcode " +
             hex(code[i], 2) + ") " + where());
    } else if (code[i] == 0x9C) {
        pushed_flags_pending_ = true;  // PUSHF has not run yet: fix its word before the next instruction
    }
}

void EmulatedPc::fix_pushed_flags() {
    pushed_flags_pending_ = false;
    // After PUSHF, SS:SP points at the pushed word. If it is 0202h, an 8086 program finds F202h
    // there and an 80286 program 0202h, which is what tests for the processor type look at.
    uint32_t top = (reg(UC_X86_REG_SS) << 4) + reg(UC_X86_REG_SP);
    uint16_t flags = static_cast<uint16_t>(byte_at(top) | byte_at(top + 1) << 8);
    if (scenario_.processor == Processor::i8086) {
        flags |= FLAGS_386_BITS;
    } else {
        flags &= static_cast<uint16_t>(~FLAGS_386_BITS);
    }
    uint8_t word[2] = {static_cast<uint8_t>(flags), static_cast<uint8_t>(flags >> 8)};
    uc_mem_write(uc_.get(), top, word, sizeof word);
}

void EmulatedPc::on_stray_write(uc_engine*, uc_mem_type, uint64_t address, int size, int64_t, void* p) {
    auto& pc = *static_cast<EmulatedPc*>(p);
    if (pc.ended_) return;
    pc.fail(std::to_string(size) + "-byte write to " + hex(static_cast<unsigned>(address), 5) +
            ", outside the program's segment, " + pc.where());
}

// Has no guard of its own: it is reached through on_interrupt(), which has already tested ended_.
void EmulatedPc::end(ExitCall call, int status) {
    result_.exit_call = call;
    result_.exit_status = status;
    ended_ = true;
    uc_emu_stop(uc_.get());
}

// Keeps the first failure and ignores later ones. The exit call stays none, so a failed run is not
// mistaken for an exit.
void EmulatedPc::fail(const std::string& what) {
    if (ended_) return;
    result_.failure = what;
    ended_ = true;
    uc_emu_stop(uc_.get());
}

uint32_t EmulatedPc::reg(int id) {
    uint64_t value = 0;  // unicorn stores only the register's own width
    uc_reg_read(uc_.get(), id, &value);
    return static_cast<uint32_t>(value);
}

// Widened so that unicorn finds enough bytes for a register of up to 64 bits. It takes only the
// register's own width: writing AL leaves AH alone.
void EmulatedPc::set_reg(int id, uint32_t value) {
    uint64_t wide = value;
    uc_reg_write(uc_.get(), id, &wide);
}

// The hook stands in for the interrupt handler, so no flags were pushed and no IRET restores them.
// A flag changed here is what the program's next instruction sees.
void EmulatedPc::set_flag(uint32_t flag, bool on) {
    uint32_t flags = reg(UC_X86_REG_EFLAGS);
    set_reg(UC_X86_REG_EFLAGS, on ? flags | flag : flags & ~flag);
}

// Addresses wrap at 1 MiB, as with the 20 address lines of an 8086: FFFF:0010 is linear 100000h
// and reads byte 0.
uint8_t EmulatedPc::byte_at(uint32_t linear) {
    uint8_t b = 0;
    uc_mem_read(uc_.get(), linear % MEMORY_SIZE, &b, 1);
    return b;
}

// back: 2 inside an INT call, whose return address is already in IP.
std::string EmulatedPc::where(uint16_t back) {
    char text[32];
    // With back 2, an INT at offset 0100h that left IP at 0102h is reported as 0C41:0100. The mask
    // keeps the offset within 16 bits if the subtraction goes below zero.
    std::snprintf(text, sizeof text, "at %04X:%04X", reg(UC_X86_REG_CS),
                  (reg(UC_X86_REG_IP) - back) & 0xFFFF);
    return text;
}

}  // namespace

// No events are tied to a pass, so the final key depends only on the paced arrivals having been
// delivered and read.
Scenario paced_scenario(const std::vector<Arrival>& arrivals, uint16_t key) {
    Scenario s;
    s.paced = arrivals;
    s.key_once_shown = true;
    s.key_once_shown_code = key;
    return s;
}

// GoogleTest finds this by argument-dependent lookup, so a failed comparison shows the name of the
// call instead of a number.
void PrintTo(ExitCall call, std::ostream* os) {
    switch (call) {
        case ExitCall::int21_4c:
            *os << "INT 21h AH=4Ch";
            return;
        case ExitCall::int20:
            *os << "INT 20h";
            return;
        case ExitCall::none:
            break;
    }
    *os << "no exit";
}

// The temporary lives until the end of the expression, long enough for the result to be copied out
// before its engine is closed.
RunResult run_com(const std::vector<uint8_t>& image, const Scenario& scenario, const RunOptions& options) {
    return EmulatedPc(scenario, options).run(image);
}

bool read_binary_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A file that cannot be opened leaves the stream failed without end of file, and bytes is then
    // unchanged. An empty file succeeds with no bytes; it is load() that refuses an empty image.
    if (!in && !in.eof()) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}
