#include "scanner/EvdevKeymap.h"

#include <linux/input-event-codes.h>

namespace kassa {

namespace {
struct KeyChars
{
    int code;
    char plain;
    char shifted;
};

constexpr KeyChars Keys[] = {
    {KEY_1, '1', '!'},          {KEY_2, '2', '@'},           {KEY_3, '3', '#'},
    {KEY_4, '4', '$'},          {KEY_5, '5', '%'},           {KEY_6, '6', '^'},
    {KEY_7, '7', '&'},          {KEY_8, '8', '*'},           {KEY_9, '9', '('},
    {KEY_0, '0', ')'},          {KEY_MINUS, '-', '_'},       {KEY_EQUAL, '=', '+'},
    {KEY_Q, 'q', 'Q'},          {KEY_W, 'w', 'W'},           {KEY_E, 'e', 'E'},
    {KEY_R, 'r', 'R'},          {KEY_T, 't', 'T'},           {KEY_Y, 'y', 'Y'},
    {KEY_U, 'u', 'U'},          {KEY_I, 'i', 'I'},           {KEY_O, 'o', 'O'},
    {KEY_P, 'p', 'P'},          {KEY_LEFTBRACE, '[', '{'},   {KEY_RIGHTBRACE, ']', '}'},
    {KEY_A, 'a', 'A'},          {KEY_S, 's', 'S'},           {KEY_D, 'd', 'D'},
    {KEY_F, 'f', 'F'},          {KEY_G, 'g', 'G'},           {KEY_H, 'h', 'H'},
    {KEY_J, 'j', 'J'},          {KEY_K, 'k', 'K'},           {KEY_L, 'l', 'L'},
    {KEY_SEMICOLON, ';', ':'},  {KEY_APOSTROPHE, '\'', '"'}, {KEY_GRAVE, '`', '~'},
    {KEY_BACKSLASH, '\\', '|'}, {KEY_Z, 'z', 'Z'},           {KEY_X, 'x', 'X'},
    {KEY_C, 'c', 'C'},          {KEY_V, 'v', 'V'},           {KEY_B, 'b', 'B'},
    {KEY_N, 'n', 'N'},          {KEY_M, 'm', 'M'},           {KEY_COMMA, ',', '<'},
    {KEY_DOT, '.', '>'},        {KEY_SLASH, '/', '?'},       {KEY_SPACE, ' ', ' '},
    {KEY_KP0, '0', '0'},        {KEY_KP1, '1', '1'},         {KEY_KP2, '2', '2'},
    {KEY_KP3, '3', '3'},        {KEY_KP4, '4', '4'},         {KEY_KP5, '5', '5'},
    {KEY_KP6, '6', '6'},        {KEY_KP7, '7', '7'},         {KEY_KP8, '8', '8'},
    {KEY_KP9, '9', '9'},        {KEY_KPMINUS, '-', '-'},     {KEY_KPPLUS, '+', '+'},
    {KEY_KPASTERISK, '*', '*'}, {KEY_KPSLASH, '/', '/'},     {KEY_KPDOT, '.', '.'},
};
} // namespace

char usLayoutChar(int code, bool shift)
{
    for (const KeyChars &k : Keys)
        if (k.code == code)
            return shift ? k.shifted : k.plain;
    return 0;
}

} // namespace kassa

namespace kassa {

void EvdevKeyReads::reset()
{
    pending_.clear();
    leftShift_ = rightShift_ = false;
    untrusted_ = cut_ = false;
}

std::optional<std::string> EvdevKeyReads::feed(int type, int code, int value)
{
    const bool enter = type == EV_KEY && (code == KEY_ENTER || code == KEY_KPENTER) && value == 1;
    if (type == EV_SYN && code == SYN_DROPPED) {
        // The kernel threw away the events we had not read: the read under way lost keys we
        // cannot know, and any shift change among them. Its remains are no code.
        reset();
        untrusted_ = cut_ = true;
        return std::nullopt;
    }
    if (untrusted_) {
        // The packet the overflow broke is not to be used; an Enter in it still ends the cut
        // read, so that the next scan is not taken for its remains.
        if (enter)
            cut_ = false;
        if (type == EV_SYN && code == SYN_REPORT)
            untrusted_ = false;
        return std::nullopt;
    }
    if (enter && cut_) {
        cut_ = false;
        pending_.clear();
        return std::nullopt;
    }
    if (type != EV_KEY)
        return std::nullopt;
    if (code == KEY_LEFTSHIFT || code == KEY_RIGHTSHIFT) {
        (code == KEY_LEFTSHIFT ? leftShift_ : rightShift_) = value != 0;
        return std::nullopt;
    }
    if (value != 1) // releases and auto-repeats type nothing
        return std::nullopt;
    if (code == KEY_ENTER || code == KEY_KPENTER) {
        std::string read;
        read.swap(pending_);
        if (read.empty())
            return std::nullopt;
        return read;
    }
    if (const char c = usLayoutChar(code, leftShift_ || rightShift_); c && pending_.size() < 4096)
        pending_ += c;
    return std::nullopt;
}

} // namespace kassa
