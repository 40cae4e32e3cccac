<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<!-- A test catalogue for the territory de_DE: it translates some of the texts of de.ts
     differently and leaves the others to it. -->
<TS version="2.1" language="de_DE">
<context>
    <name>TalvaneGUI</name>
    <message>
        <source>Wallet</source>
        <translation>Geldbörse</translation>
    </message>
</context>
<context>
    <name>ostrine-core</name>
    <message>
        <source>Loading wallet...</source>
        <translation>Geldbörse wird geladen...</translation>
    </message>
</context>
</TS>
