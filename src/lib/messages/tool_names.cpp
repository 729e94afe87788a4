// The names of the tools and file actions: as nouns (progress texts,
// window titles) and as verb phrases ("Couldn't {a}", "Nothing to {a}").

#include "lib/messages/catalogue.hpp"

namespace corvalind {

namespace {

// The `en` column is both the lookup key and the English text, so rewording it also changes which
// name finds the row. The match is exact and case-sensitive. Keys are unique, so the order of rows
// does not affect a lookup. Each name here also has a row in k_verbs; a name added to one table
// alone would be translated in some texts and fall back to the caller's English label in others.
constexpr ToolNounRow k_nouns[] = {
    {"Crop", "Recadrage", "裁剪"},
    {"Add BG", "Ajout de fond", "添加背景"},
    {"Compress", "Compression", "压缩"},
    {"Redact", "Masquage", "遮盖"},
    {"Resize", "Redimensionnement", "调整大小"},
    {"Adjust", "Ajustement", "调整"},
    {"Annotate", "Annotation", "标注"},
    {"Metadata", "Nettoyage des métadonnées", "清理元数据"},
    {"QR", "QR", "QR 码"},
    {"Tags", "Tags", "标签"},
    {"Join", "Assemblage", "拼接"},
    {"Mute", "Mise en sourdine", "静音"},
    {"Snapshot", "Capture d'image", "截图"},
    {"Edit Tags", "Édition des tags", "编辑标签"},
    {"Trim", "Découpage", "剪辑"},
    {"Split At", "Scission", "分割"},
    {"Speed", "Vitesse", "调整速度"},
    {"Normalize", "Normalisation", "统一响度"},
    {"Visualize", "Visualisation", "生成波形"},
    {"Channels", "Canaux", "转换声道"},
    {"Bleep", "Bip", "消音"},
    {"Split", "Division", "拆分"},
    {"Merge", "Fusion", "合并"},
    {"Pages", "Pages", "提取页面"},
    {"Extract", "Extraction", "解压"},
    {"Copy", "Copie", "复制"},
    {"Copy path", "Copie du chemin", "复制路径"},
    {"Move to", "Déplacement", "移动"},
    {"Copy to", "Copie", "复制"},
    {"Terminal", "Terminal", "终端"},
    {"Show", "Affichage", "显示"},
};

// Actions first, then the tools.
constexpr ToolVerbRow k_verbs[] = {
    {"Copy", "copy", "copier", "复制"},
    {"Copy path", "copy path", "copier le chemin", "复制路径"},
    {"Move to", "move to", "déplacer", "移动"},
    {"Copy to", "copy to", "copier", "复制"},
    {"Terminal", "open a terminal", "ouvrir un terminal", "打开终端"},
    {"Show", "show", "afficher", "显示"},
    {"Crop", "crop", "recadrer", "裁剪"},
    {"Add BG", "add a background to", "retoucher", "添加背景"},
    {"Compress", "compress", "compresser", "压缩"},
    {"Redact", "redact", "masquer", "遮盖"},
    {"Resize", "resize", "redimensionner", "调整大小"},
    {"Adjust", "adjust", "ajuster", "调整"},
    {"Annotate", "annotate", "annoter", "标注"},
    {"Metadata", "clean", "nettoyer", "清理"},
    {"QR", "scan", "scanner", "扫描"},
    {"Tags", "tag", "étiqueter", "标记"},
    {"Join", "join", "assembler", "拼接"},
    {"Mute", "mute", "mettre en sourdine", "静音"},
    {"Snapshot", "take a snapshot of", "capturer une image de", "截图"},
    {"Edit Tags", "edit tags for", "modifier les tags de", "编辑标签"},
    {"Trim", "trim", "découper", "剪辑"},
    {"Split At", "split", "scinder", "分割"},
    {"Speed", "change the speed of", "modifier la vitesse de", "调整速度"},
    {"Normalize", "normalize", "normaliser", "统一响度"},
    {"Visualize", "visualize", "visualiser", "生成波形"},
    {"Channels", "downmix", "mixer en mono", "转换声道"},
    {"Bleep", "bleep", "bipper", "消音"},
    {"Split", "split", "diviser", "拆分"},
    {"Merge", "merge", "fusionner", "合并"},
    {"Pages", "extract pages from", "extraire les pages de", "提取页面"},
    {"Extract", "extract", "extraire", "解压"},
};

}  // namespace

// The span takes its length from the array, so a new row needs no count changed. The array is
// static, which keeps the span valid after the return.
std::span<const ToolNounRow> tool_noun_table() { return k_nouns; }
// Unlike the nouns, these rows keep the key apart from the English text, because a label is often
// no verb: "Metadata" reads "clean" and "Channels" reads "downmix". Two keys may also share a
// phrase, as "Split" and "Split At" both read "split" in English while French has "diviser" and
// "scinder".
std::span<const ToolVerbRow> tool_verb_table() { return k_verbs; }

}  // namespace corvalind
