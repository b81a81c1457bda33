// The renderer picked for what OpenGL reports and what the user asked Qt for.

#include "app/Renderer.h"

#include <QTest>

Q_DECLARE_METATYPE(Renderer::Choice)
Q_DECLARE_METATYPE(std::optional<QString>)

class TestRenderer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void choice_data()
    {
        QTest::addColumn<QStringList>("variables"); // NAME=value
        QTest::addColumn<std::optional<QString>>("glRenderer");
        QTest::addColumn<Renderer::Choice>("expected");
        using C = Renderer::Choice;
        const QStringList none;
        const QString llvmpipe = QStringLiteral("llvmpipe (LLVM 15.0.6, 256 bits)");
        QTest::newRow("llvmpipe") << none << std::optional(llvmpipe) << C::software;
        QTest::newRow("softpipe") << none << std::optional(QStringLiteral("softpipe")) << C::software;
        QTest::newRow("swrast") << none << std::optional(QStringLiteral("Mesa DRI swrast")) << C::software;
        QTest::newRow("zink over lavapipe's llvmpipe")
            << none << std::optional(QStringLiteral("zink (llvmpipe (LLVM 15.0.6, 256 bits))")) << C::software;
        QTest::newRow("browser's rasterizer")
            << none << std::optional(QStringLiteral("Google SwiftShader")) << C::software;
        QTest::newRow("no OpenGL") << none << std::optional(QString()) << C::software;
        QTest::newRow("Intel GPU") << none << std::optional(QStringLiteral("Mesa Intel(R) UHD Graphics 620 (KBL GT2)"))
                                   << C::openGL;
        QTest::newRow("AMD GPU") << none << std::optional(QStringLiteral("AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49)"))
                                 << C::openGL;
        QTest::newRow("NVIDIA GPU") << none << std::optional(QStringLiteral("NVIDIA GeForce RTX 3060/PCIe/SSE2"))
                                    << C::openGL;
        QTest::newRow("virtual GPU of the host") << none << std::optional(QStringLiteral("virgl (Mesa Intel(R) Xe Graphics)"))
                                                 << C::openGL;
        QTest::newRow("not asked: Qt's own pick") << none << std::optional<QString>() << C::openGL;
        QTest::newRow("user asks for software on a GPU")
            << QStringList{QStringLiteral("QT_QUICK_BACKEND=software")}
            << std::optional(QStringLiteral("NVIDIA GeForce RTX 3060/PCIe/SSE2")) << C::asAsked;
        QTest::newRow("user asks for OpenGL on llvmpipe")
            << QStringList{QStringLiteral("QSG_RHI_BACKEND=opengl")} << std::optional(llvmpipe) << C::asAsked;
        QTest::newRow("user asks for Vulkan with no OpenGL")
            << QStringList{QStringLiteral("QSG_RHI_BACKEND=vulkan")} << std::optional(QString()) << C::asAsked;
        QTest::newRow("empty variables ask nothing")
            << QStringList{QStringLiteral("QT_QUICK_BACKEND="), QStringLiteral("QSG_RHI_BACKEND=")}
            << std::optional(llvmpipe) << C::software;
        QTest::newRow("other variables ask nothing")
            << QStringList{QStringLiteral("QT_QPA_PLATFORM=xcb"), QStringLiteral("LIBGL_ALWAYS_SOFTWARE=1")}
            << std::optional(QStringLiteral("Mesa Intel(R) UHD Graphics 620 (KBL GT2)")) << C::openGL;
    }

    void choice()
    {
        QFETCH(QStringList, variables);
        QFETCH(std::optional<QString>, glRenderer);
        QFETCH(Renderer::Choice, expected);
        QProcessEnvironment env;
        for (const QString &v : variables)
            env.insert(v.section(u'=', 0, 0), v.section(u'=', 1));
        QCOMPARE(Renderer::choose(env, glRenderer), expected);
    }
};

QTEST_APPLESS_MAIN(TestRenderer)

#include "test_renderer.moc"
