#include "core/LXML.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/LFile.h"
#include "core/LFileSystem.h"

namespace {

std::string Compact(const LXMLNode& node) {
    LStr out;
    EXPECT_TRUE(node.Write(out));
    return out.c_str();
}

std::string TextOf(const LXMLNode* node) {
    EXPECT_NE(node, nullptr);
    EXPECT_EQ(node->GetType(), LXMLNode::TYPE_TEXT);
    return static_cast<const LXMLText*>(node)->GetText();
}

// Attribute names of an element, in order, as "name=value" pairs.
std::vector<std::string> Attributes(const LXMLElement* element) {
    std::vector<std::string> out;
    for (const LXMLAttribute* a = element->FirstAttribute(); a; a = a->GetNext())
        out.push_back(std::string(a->GetName()) + "=" + a->GetValue());
    return out;
}

std::vector<std::string> ChildNames(const LXMLElement* element) {
    std::vector<std::string> out;
    for (const LXMLElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement())
        out.push_back(c->GetName());
    return out;
}

std::unique_ptr<LXMLElement> ParseElement(const char* text) {
    auto element = std::make_unique<LXMLElement>();
    EXPECT_NE(element->Parse(text), nullptr) << text;
    return element;
}

}  // namespace

TEST(LXMLParse, ElementAttributeEmptyChildAndEntityText) {
    LXMLDocument doc;
    const char* text = "<a x=\"1\"><b/>fish &amp; chips</a>";
    const char* end = doc.Parse(text);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(*end, '\0');

    LXMLElement* a = doc.FirstChildElement();
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->GetName(), "a");
    EXPECT_EQ(Attributes(a), std::vector<std::string>{"x=1"});
    LXMLElement* b = a->FirstChildElement();
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(b->GetName(), "b");
    EXPECT_EQ(b->GetFirstChild(), nullptr);
    EXPECT_EQ(b->FirstAttribute(), nullptr);
    EXPECT_EQ(TextOf(b->GetNextSibling()), "fish & chips");
    EXPECT_EQ(b->GetNextSibling(), a->GetLastChild());
    LStr t;
    EXPECT_TRUE(a->GetText(t));
    EXPECT_STREQ(t.c_str(), "fish & chips");
    EXPECT_FALSE(b->GetText(t));
}

TEST(LXMLParse, TextEntitiesAndWhiteSpace) {
    struct Case {
        const char* body;
        const char* text;
    } cases[] = {
        {"&lt;&gt;&amp;&quot;&apos;", "<>&\"'"},
        {"a &foo; b", "a foo; b"},  // an unknown '&' is dropped, the rest stays
        {"x&", "x"},                // a lone '&' at the end too
        {"&amp;lt;", "&lt;"},       // decoded once only
        {" \t\r\n lead", "lead"},   // leading white space skipped
        {"trail \n", "trail \n"},   // trailing white space kept
    };
    for (const Case& c : cases) {
        const std::string xml = std::string("<t>") + c.body + "</t>";
        auto t = ParseElement(xml.c_str());
        EXPECT_EQ(TextOf(t->GetFirstChild()), c.text) << xml;
    }
    // Entities in attribute values: the five are decoded, another '&' is kept.
    auto e = ParseElement("<e v=\"a&amp;b &lt;&quot;&gt; R&D\"/>");
    EXPECT_STREQ(e->GetAttribute("v", nullptr), "a&b <\"> R&D");
    // Any other entity text stays as stored: it is what the value means.
    auto kept = ParseElement("<e v=\"&nbsp;&#65;&AMP;&amp\"/>");
    EXPECT_STREQ(kept->GetAttribute("v", nullptr), "&nbsp;&#65;&AMP;&amp");
}

TEST(LXMLParse, NamesWhiteSpaceDeclarationsAndComments) {
    LXMLDocument doc;
    // "??>" ends the second declaration: a '?' just before the delimiter
    // must not hide it.
    const char* text =
        "<?xml version=\"1.0\"?>\r\n<?pi x?\?>\n<!-- top -->\n"
        "<_r-1 a = \"1\"\tb=\"\" >\n  <!--in-->\n  <c_d/>\n</_r-1>\n<second/>";
    ASSERT_NE(doc.Parse(text), nullptr);
    LXMLNode* first = doc.GetFirstChild();
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->GetType(), LXMLNode::TYPE_COMMENT);
    EXPECT_STREQ(static_cast<LXMLComment*>(first)->GetText(), " top ");
    LXMLElement* root = doc.FirstChildElement();
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->GetName(), "_r-1");
    EXPECT_EQ(Attributes(root), (std::vector<std::string>{"a=1", "b="}));
    ASSERT_NE(root->GetFirstChild(), nullptr);
    EXPECT_EQ(root->GetFirstChild()->GetType(), LXMLNode::TYPE_COMMENT);
    EXPECT_EQ(ChildNames(root), std::vector<std::string>{"c_d"});
    ASSERT_NE(root->NextSiblingElement(), nullptr);
    EXPECT_STREQ(root->NextSiblingElement()->GetName(), "second");
}

TEST(LXMLParse, TrailingTextThatIsNotXmlEndsTheDocument) {
    LXMLDocument doc;
    const char* end = doc.Parse("<a/> junk <b/>");
    ASSERT_NE(end, nullptr);
    EXPECT_STREQ(end, "junk <b/>");
    ASSERT_NE(doc.FirstChildElement(), nullptr);
    EXPECT_EQ(doc.FirstChildElement()->NextSiblingElement(), nullptr);
}

// Every malformed text is refused with a null result and leaves the document
// empty; none of them may hang or crash.
TEST(LXMLParse, MalformedInputIsRefused) {
    const char* cases[] = {
        "<a x=\"1><b/></a>",           // attribute value without closing quote
        "<a x=\"1\" y></a>",           // attribute without '='
        "<a x=1></a>",                 // value without quotes
        "<a></b>",                     // closing tag of another element
        "<a></a >",                    // closing tag not exactly "</a>"
        "<a><b></a>",                  // inner element not closed
        "<a>",                         // text ends inside the element
        "<a>text",                     // text ends inside the element
        "<a>1 > 0</a>",                // stray '>' in text
        "<a>< b/></a>",                // stray '<' in content
        "<a><!DOCTYPE x></a>",         // markup we do not read
        "<a><!-- open </a>",           // comment not closed
        "<!-- open",                   // comment not closed at top level
        "<?xml version=\"1.0\" <a/>",  // declaration not closed
        "<a $=\"1\"/>",                // attribute name must start with a letter or '_'
    };
    for (const char* text : cases) {
        LXMLDocument doc;
        EXPECT_EQ(doc.Parse(text), nullptr) << text;
        EXPECT_EQ(doc.GetFirstChild(), nullptr) << text;
    }
    // A refused parse drops only what it added.
    LXMLDocument doc;
    ASSERT_NE(doc.Parse("<kept/>"), nullptr);
    EXPECT_EQ(doc.Parse("<new/><bad"), nullptr);
    ASSERT_NE(doc.FirstChildElement(), nullptr);
    EXPECT_STREQ(doc.FirstChildElement()->GetName(), "kept");
    EXPECT_EQ(doc.FirstChildElement()->NextSiblingElement(), nullptr);
}

TEST(LXMLParse, NestingDepthIsBounded) {
    auto nested = [](int depth) {
        std::string s;
        for (int i = 0; i < depth; ++i) s += "<e>";
        for (int i = 0; i < depth; ++i) s += "</e>";
        return s;
    };
    LXMLDocument ok;
    EXPECT_NE(ok.Parse(nested(LXMLNode::kMaxDepth).c_str()), nullptr);
    LXMLDocument deep;
    EXPECT_EQ(deep.Parse(nested(LXMLNode::kMaxDepth + 1).c_str()), nullptr);
    EXPECT_EQ(deep.GetFirstChild(), nullptr);
    // Far deeper input must not exhaust the stack either.
    LXMLDocument hostile;
    std::string opens;
    for (int i = 0; i < 100000; ++i) opens += "<e>";
    EXPECT_EQ(hostile.Parse(opens.c_str()), nullptr);
}

TEST(LXMLParse, OverlongTextIsRefused) {
    std::string big = "<a>" + std::string(LStr::kMaxLength + 1, 'x') + "</a>";
    LXMLDocument doc;
    EXPECT_EQ(doc.Parse(big.c_str()), nullptr);
    std::string bigValue = "<a v=\"" + std::string(LStr::kMaxLength + 1, 'x') + "\"/>";
    EXPECT_EQ(doc.Parse(bigValue.c_str()), nullptr);
    std::string fits = "<a>" + std::string(LStr::kMaxLength, 'x') + "</a>";
    EXPECT_NE(doc.Parse(fits.c_str()), nullptr);
}

TEST(LXMLAttributes, ConversionsAndDefaults) {
    auto e = ParseElement(
        "<e t=\"TRUE\" f=\"False\" one=\"1\" zero=\"0\" word=\"yes\" i=\" -42abc\" big=\"99999999999\" "
        "fl=\" 2.5e1x\" neg=\"-0.125\" nan=\"abc\" plus=\"+3.5\" empty=\"\"/>");
    struct BoolCase {
        const char* name;
        bool value;
    } bools[] = {{"t", true},     {"f", false},    {"one", true},
                 {"zero", false}, {"word", false}, {"empty", false}};
    for (const BoolCase& c : bools) EXPECT_EQ(e->GetAttributeBool(c.name, !c.value), c.value) << c.name;
    EXPECT_TRUE(e->GetAttributeBool("missing", true));
    EXPECT_FALSE(e->GetAttributeBool("missing", false));

    EXPECT_EQ(e->GetAttributeInt("i", 0), -42);
    EXPECT_EQ(e->GetAttributeInt("big", 0), 2147483647);
    EXPECT_EQ(e->GetAttributeInt("word", 7), 0);
    EXPECT_EQ(e->GetAttributeInt("missing", 7), 7);
    EXPECT_FLOAT_EQ(e->GetAttributeFloat("fl", 0), 25.0f);
    EXPECT_FLOAT_EQ(e->GetAttributeFloat("neg", 0), -0.125f);
    EXPECT_FLOAT_EQ(e->GetAttributeFloat("plus", 0), 3.5f);
    EXPECT_EQ(e->GetAttributeFloat("nan", 1.0f), 0.0f);
    EXPECT_EQ(e->GetAttributeFloat("missing", 1.5f), 1.5f);
    EXPECT_STREQ(e->GetAttribute("missing", "dflt"), "dflt");
    EXPECT_EQ(e->FindAttribute("T"), nullptr);  // names are case-sensitive

    // An attribute made without a value reads as 0 / false.
    LXMLAttribute bare("n", nullptr);
    EXPECT_FALSE(bare.HasValue());
    EXPECT_EQ(bare.GetInt(), 0);
    EXPECT_EQ(bare.GetFloat(), 0.0f);
    EXPECT_FALSE(bare.GetBool());
}

TEST(LXMLAttributes, SetReplacesInPlaceOrAppends) {
    LXMLElement e("e");
    e.SetAttribute("a", "1");
    e.SetAttributeInt("b", -5);
    e.SetAttributeFloat("c", 0.5f);
    e.SetAttributeBool("d", true);
    e.SetAttribute("a", "changed");
    e.SetAttributeBool("d", false);
    EXPECT_EQ(Attributes(&e), (std::vector<std::string>{"a=changed", "b=-5", "c=0.500000", "d=false"}));
}

TEST(LXMLTree, LinkingRules) {
    LXMLDocument doc;
    LXMLElement* a = new LXMLElement("a");
    LXMLElement* b = new LXMLElement("b");
    LXMLElement* c = new LXMLElement("b");
    EXPECT_FALSE(doc.AppendChild(nullptr));
    EXPECT_TRUE(doc.AppendChild(a));
    EXPECT_TRUE(a->AppendChild(b));
    EXPECT_TRUE(a->AppendChild(c));
    EXPECT_FALSE(b->AppendChild(a));  // an ancestor: would make a cycle
    EXPECT_FALSE(a->AppendChild(a));
    EXPECT_EQ(a->FindChildElement("b"), b);
    EXPECT_EQ(a->FindChildElement("B"), nullptr);

    // Re-parenting moves the node.
    EXPECT_TRUE(doc.AppendChild(b));
    EXPECT_EQ(a->GetFirstChild(), c);
    EXPECT_EQ(c->GetPrevSibling(), nullptr);
    EXPECT_EQ(doc.GetLastChild(), b);
    EXPECT_FALSE(a->RemoveChild(b));

    // Deleting a linked node unlinks it from its parent.
    delete c;
    EXPECT_EQ(a->GetFirstChild(), nullptr);
    EXPECT_EQ(a->GetLastChild(), nullptr);

    doc.DeleteChildren();
    EXPECT_EQ(doc.GetFirstChild(), nullptr);
    EXPECT_EQ(doc.GetLastChild(), nullptr);
}

TEST(LXMLMerge, AttributesInBaseOrderThenOwn) {
    auto base = ParseElement("<w x=\"1\" y=\"3\"/>");
    auto over = ParseElement("<w z=\"9\" x=\"2\"/>");
    std::unique_ptr<LXMLElement> merged(over->Merge(base.get()));
    EXPECT_STREQ(merged->GetName(), "w");
    EXPECT_EQ(Attributes(merged.get()), (std::vector<std::string>{"x=2", "y=3", "z=9"}));
}

TEST(LXMLMerge, ChildOrderAndPairingByName) {
    auto base = ParseElement("<r><c k=\"c\"/><d k=\"base\" only=\"b\"/></r>");
    auto over = ParseElement("<r><d k=\"over\"/><e k=\"e\"/></r>");
    std::unique_ptr<LXMLElement> merged(over->Merge(base.get()));
    EXPECT_EQ(ChildNames(merged.get()), (std::vector<std::string>{"c", "d", "e"}));
    const LXMLElement* d = merged->FindChildElement("d");
    EXPECT_EQ(Attributes(d), (std::vector<std::string>{"k=over", "only=b"}));

    // The n-th child of a name pairs with the n-th of that name; unpaired
    // children of the override follow in their order. Texts and comments of
    // both are left out; the override's name wins.
    auto base2 = ParseElement("<r>text<p n=\"b1\"/><!--c--><q/><p n=\"b2\"/></r>");
    auto over2 = ParseElement("<s><p m=\"o1\"/><p m=\"o2\">t</p><p m=\"o3\"/><z/></s>");
    std::unique_ptr<LXMLElement> m2(over2->Merge(base2.get()));
    EXPECT_STREQ(m2->GetName(), "s");
    EXPECT_EQ(Compact(*m2), "<s><p n=\"b1\" m=\"o1\"/><q/><p n=\"b2\" m=\"o2\"/><p m=\"o3\"/><z/></s>");

    // Without a base the result is a clone.
    std::unique_ptr<LXMLElement> alone(over2->Merge(nullptr));
    EXPECT_EQ(Compact(*alone), Compact(*over2));
}

TEST(LXMLClone, DeepAndIndependentWithoutComments) {
    auto original = ParseElement("<a k=\"v\"><!--note--><b x=\"1\">hi<c/></b>tail</a>");
    std::unique_ptr<LXMLElement> copy(original->Clone());
    EXPECT_EQ(Compact(*copy), "<a k=\"v\"><b x=\"1\">hi<c/></b>tail</a>");
    copy->SetAttribute("k", "changed");
    copy->FindChildElement("b")->SetAttribute("x", "2");
    EXPECT_STREQ(original->GetAttribute("k", nullptr), "v");
    EXPECT_STREQ(original->FindChildElement("b")->GetAttribute("x", nullptr), "1");
    EXPECT_EQ(copy->GetParent(), nullptr);
}

TEST(LXMLWrite, CompactWriteParsesBackToTheSameTree) {
    LXMLDocument doc;
    LXMLElement* root = new LXMLElement("root");
    root->SetAttribute("quote", "say \"hi\" & <go>");
    root->SetAttribute("empty", "");
    doc.AppendChild(root);
    LXMLElement* item = new LXMLElement("item");
    item->AppendChild(new LXMLText("a < b && c > d"));
    root->AppendChild(item);
    root->AppendChild(new LXMLComment(" keep "));
    root->AppendChild(new LXMLElement("leaf"));

    const std::string written = Compact(doc);
    EXPECT_EQ(written,
              "<root quote=\"say &quot;hi&quot; &amp; &lt;go>\" empty=\"\"><item>a &lt; b &amp;&amp; c &gt; "
              "d</item><!-- keep --><leaf/></root>");
    LXMLDocument again;
    ASSERT_NE(again.Parse(written.c_str()), nullptr);
    EXPECT_EQ(Compact(again), written);
    EXPECT_STREQ(again.FirstChildElement()->GetAttribute("quote", nullptr), "say \"hi\" & <go>");
    LStr text;
    EXPECT_TRUE(again.FirstChildElement()->FindChildElement("item")->GetText(text));
    EXPECT_STREQ(text.c_str(), "a < b && c > d");
}

TEST(LXMLWrite, CompactWriteStopsAtTheStringLimit) {
    LXMLElement e("e");
    e.AppendChild(new LXMLText(std::string(40000, 'x').c_str()));
    e.AppendChild(new LXMLText(std::string(40000, 'y').c_str()));
    LStr out;
    EXPECT_FALSE(e.Write(out));
    EXPECT_LE(out.GetLength(), LStr::kMaxLength);
}

// Writes node with WriteIndented into a disk file and returns what landed.
std::string WrittenIndented(const LXMLNode& node, int depth, bool* ok) {
    char pattern[] = "/tmp/lxmlwriteXXXXXX";
    const int fd = mkstemp(pattern);
    EXPECT_GE(fd, 0);
    close(fd);
    {
        LFile file;
        EXPECT_EQ(file.Open(pattern, "wb"), LFILE_OK);
        *ok = node.WriteIndented(file, depth);
    }
    std::ifstream in(pattern, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(pattern);
    return text;
}

TEST(LXMLWrite, IndentedLayoutAndRoundTrip) {
    LXMLDocument doc;
    ASSERT_NE(doc.Parse("<a k=\"1\"><b>text &amp; more</b><c><d/></c><!--n--><e/></a>"), nullptr);
    bool ok = false;
    const std::string written = WrittenIndented(doc, 0, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(written,
              "<a k=\"1\">\n"
              "\t<b>text &amp; more</b>\n"
              "\t<c>\n"
              "\t\t<d/>\n"
              "\t</c>\n"
              "\t<!--n-->\n"
              "\t<e/>\n"
              "</a>\n");
    LXMLDocument again;
    ASSERT_NE(again.Parse(written.c_str()), nullptr);
    EXPECT_EQ(Compact(again), Compact(doc));

    // A text among other children gets its own line.
    LXMLElement mixed("m");
    mixed.AppendChild(new LXMLText("t"));
    mixed.AppendChild(new LXMLElement("x"));
    EXPECT_EQ(WrittenIndented(mixed, 1, &ok), "\t<m>\n\t\tt\n\t\t<x/>\n\t</m>\n");
    EXPECT_TRUE(ok);

    // A file that takes no writes reports the failure.
    LFile closed;
    EXPECT_FALSE(doc.WriteIndented(closed, 0));
}

class LXMLLoad : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/lxmltestXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_tmp = pattern;
        m_root = m_tmp + "/Data";
        ASSERT_EQ(std::system(("mkdir -p " + m_root + "/Layouts").c_str()), 0);
        Write(m_root + "/Layouts/main.xml", "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<layout name=\"main\"/>\n");
        Write(m_root + "/strings.xml", "<strings><s id=\"1\">Hello</s></strings>");
        Write(m_root + "/broken.xml", "<strings><s id=\"1>Hello</s></strings>");
        m_saved = g_pDataFileSystem;
        m_fs = std::make_unique<LFileSystem>(m_root.c_str());
        g_pDataFileSystem = m_fs.get();
    }
    void TearDown() override {
        g_pDataFileSystem = m_saved;
        m_fs.reset();
        std::system(("rm -rf " + m_tmp).c_str());
    }
    static void Write(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }

    std::string m_tmp, m_root;
    std::unique_ptr<LFileSystem> m_fs;
    LFileSystem* m_saved = nullptr;
};

TEST_F(LXMLLoad, ByPathByNameMissingAndMalformed) {
    LXMLDocument layout("Data/layouts/MAIN.xml");
    ASSERT_TRUE(layout.Load());
    ASSERT_NE(layout.FirstChildElement(), nullptr);
    EXPECT_STREQ(layout.FirstChildElement()->GetAttribute("name", nullptr), "main");

    LXMLDocument strings("strings.xml");
    ASSERT_TRUE(strings.Load());
    EXPECT_EQ(Compact(strings), "<strings><s id=\"1\">Hello</s></strings>");
    // Loading again replaces the tree rather than adding to it.
    ASSERT_TRUE(strings.Load());
    EXPECT_EQ(strings.FirstChildElement()->NextSiblingElement(), nullptr);

    LXMLDocument missing("nothere.xml");
    EXPECT_FALSE(missing.Load());

    LXMLDocument broken("broken.xml");
    EXPECT_FALSE(broken.Load());
    EXPECT_EQ(broken.GetFirstChild(), nullptr);
}
