#pragma once
// The one-character terminals of the header grammar. Each reads one character with unfolding (a
// fold reads as one blank); at the end of the field it fails with the position on the line end;
// a character it does not accept is given back.

#include "MimeGlobal.h"

class TExpTerminal : public TExpExpression {
public:
    bool Evaluate(TMimeStream& stream) override;

protected:
    virtual bool Accepts(unsigned char ch) const = 0;
};

// RFC 822 atom characters; bytes from 128 up (any UTF-8 sequence) are atom characters.
class TExpAtomTerminal : public TExpTerminal {
protected:
    bool Accepts(unsigned char ch) const override;
};

// Any character but the one it is set to exclude.
class TExpChar : public TExpTerminal {
public:
    char Excluded = 0;

protected:
    bool Accepts(unsigned char ch) const override { return ch != static_cast<unsigned char>(Excluded); }
};

class TExpCText : public TExpTerminal {
protected:
    bool Accepts(unsigned char ch) const override { return ch != '(' && ch != ')'; }
};

class TExpDText : public TExpTerminal {
protected:
    bool Accepts(unsigned char ch) const override { return ch != '[' && ch != ']' && ch != '\\'; }
};

class TExpQText : public TExpTerminal {
protected:
    bool Accepts(unsigned char ch) const override { return ch != '"' && ch != '\\'; }
};

// A blank or tab; its text is one blank.
class TExpSpace : public TExpTerminal {
public:
    bool Evaluate(TMimeStream& stream) override;

protected:
    bool Accepts(unsigned char ch) const override { return ch == ' ' || ch == '\t'; }
};

// RFC 2045 token characters.
class TExpTokenTerminal : public TExpTerminal {
protected:
    bool Accepts(unsigned char ch) const override;
};
