// The names of the classes' init parameters, for configurations a person
// writes and reads: one table per family of classes, each row a parameter
// id, its name, its type as a configuration writes it and its default. The
// modules never see these names; the host turns a name into the id and the
// bytes before it hands the parameters over.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct NamedParameter {
    uint32_t pid;
    const char* name;
    // A configuration type ("f64", "u32", "i32", "bool"); "f64[3]" is three
    // doubles back to back, written as a JSON array.
    const char* type;
    const char* defaultValue;  // as the class starts out; "" when none is given
};

struct NamedClass {
    const char* factoryName;  // in full, as the module names its class factory
    const char* classId;      // upper case without braces
    // What its point transform (Pex group 0x0503020D) carries: the joints
    // and the chart of the pose; 0 when the class does not say.
    uint32_t joints;
    uint32_t chartType;
    std::span<const NamedParameter> parameters;
};

// Every class with named parameters, family by family.
std::vector<const NamedClass*> NamedClasses();

// The class a configuration's "class" names: an id (upper case, as
// NormalizeClassId gives it) or a factory name in full or after
// its last "::". Null when no named class fits.
const NamedClass* FindNamedClass(std::string_view written, bool byId);
// For `kvhost --describe`: also the part after the library's "!".
std::vector<const NamedClass*> DescribeMatches(std::string_view written);

const NamedParameter* FindNamedParameter(const NamedClass& c, std::string_view name);
const NamedParameter* FindNamedParameter(const NamedClass& c, uint32_t pid);

// Up to `count` names of the class closest to `name` (edit distance,
// ignoring case), closest first.
std::vector<std::string> NearestParameterNames(const NamedClass& c, std::string_view name, size_t count = 3);

// The class name after the library's "!" and any "::".
std::string NamedClassShortName(const NamedClass& c);

// The coordinate names of a chart type (X, Y, Z, C, ...), empty when the
// host does not know them.
std::vector<std::string> ChartCoordinateNames(uint32_t chartType);

// Families, each in a file of its own.
std::span<const NamedClass> SerialNamedClasses();
std::span<const NamedClass> ParallelNamedClasses();
std::span<const NamedClass> FrameNamedClasses();
std::span<const NamedClass> HostNamedClasses();

// What `kvhost --describe` prints: with a class, its parameters one line
// each (false when no named class fits); without, the classes that have
// named parameters.
bool DescribeNamedClass(std::string_view written, std::string& text);
std::string DescribeNamedClasses();
