<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<!-- A test catalogue for the base language de: the translation-loading tests tell it apart from
     de_DE.ts by its texts. -->
<TS version="2.1" language="de">
<context>
    <name>TalvaneGUI</name>
    <message>
        <source>Wallet</source>
        <translation>Brieftasche</translation>
    </message>
    <message>
        <source>Tabs toolbar</source>
        <translation>Reiterleiste</translation>
    </message>
</context>
<context>
    <name>ostrine-core</name>
    <message>
        <source>Loading wallet...</source>
        <translation>Lade Brieftasche...</translation>
    </message>
</context>
</TS>
